// The form values of a project and the `ProjectInput` they are sent as.
import type { Project, ProjectInput } from '../lib/types';

export interface ProjectFormValues {
  name: string;
  categoryId: string; // "" for none
  status: string;
  priority: number;
  progress: number;
  startedAt: number | null;
  dueAt: number | null;
  repoUrl: string;
  storeUrl: string;
  description: string;
}

export function initialValues(
  project: Project | null,
  defaultCategoryId: string | null,
  today: number,
): ProjectFormValues {
  if (project) {
    return {
      name: project.name,
      categoryId: project.categoryId ?? '',
      status: project.status,
      priority: project.priority,
      progress: project.progress,
      startedAt: project.startedAt,
      dueAt: project.dueAt,
      repoUrl: project.repoUrl ?? '',
      storeUrl: project.storeUrl ?? '',
      description: project.description ?? '',
    };
  }
  return {
    name: '',
    categoryId: defaultCategoryId ?? '',
    status: 'idea',
    priority: 2,
    progress: 0,
    startedAt: today,
    dueAt: null,
    repoUrl: '',
    storeUrl: '',
    description: '',
  };
}

const orNull = (text: string): string | null => (text.trim() === '' ? null : text.trim());

/** The whole input, keys in the order the back end documents them. */
export function toProjectInput(v: ProjectFormValues): ProjectInput {
  return {
    name: v.name.trim(),
    description: orNull(v.description),
    categoryId: v.categoryId === '' ? null : v.categoryId,
    status: v.status,
    priority: Number(v.priority),
    progress: Number(v.progress),
    repoUrl: orNull(v.repoUrl),
    storeUrl: orNull(v.storeUrl),
    startedAt: v.startedAt,
    dueAt: v.dueAt,
  };
}
