import type { Project } from '../lib/types';

// A stored project with no dates, links or counts; tests set what they look at.
export function projectFixture(overrides: Partial<Project> = {}): Project {
  return {
    id: 'p1',
    categoryId: null,
    name: 'Roguelike',
    description: null,
    status: 'active',
    priority: 2,
    progress: 10,
    repoUrl: null,
    storeUrl: null,
    startedAt: null,
    dueAt: null,
    archivedAt: null,
    completedAt: null,
    createdAt: 1,
    updatedAt: 1,
    taskTotal: 0,
    taskDone: 0,
    noteCount: 0,
    ...overrides,
  };
}
