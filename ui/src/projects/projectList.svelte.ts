// State and loading of the Projects tab's list: the view's filter, pages of 60
// with "load more", numbered requests (only the newest answer is applied), the
// sidebar's counts and the selection rule.
import { CommandApi } from '../lib/commands';
import type { Category, Page, Project, ProjectFilter } from '../lib/types';
import { runAction } from '../shared/actions';
import { daysFromToday } from '../shared/format';

export const PAGE_SIZE = 60;

export const STATUS_CHOICES = ['idea', 'planning', 'active', 'paused', 'released', 'dropped'] as const;

/** "all", "none" (uncategorised) or a category id. */
export type CategorySelection = string;

export function projectFilter(
  category: CategorySelection,
  status: string,
  query: string,
  includeArchived: boolean,
): ProjectFilter {
  const text = query.trim();
  return {
    categoryId: category === 'all' || category === 'none' ? null : category,
    uncategorizedOnly: category === 'none',
    status: status === '' ? null : status,
    query: text === '' ? null : text,
    includeArchived,
  };
}

/** Numbers requests so that an answer can tell whether a newer request overtook it. */
export class RequestCounter {
  private last = 0;
  next(): number {
    return ++this.last;
  }
  isNewest(n: number): boolean {
    return n === this.last;
  }
}

export interface Selection {
  selectedId: string | null;
  pendingId: string | null;
}

/**
 * The selection after the loaded ids changed. A pending id (a project just
 * created or duplicated) wins once an answered page holds it; an answered page
 * without it drops it, so the selection then falls to the first card.
 */
export function nextSelection(ids: readonly string[], current: Selection, answered: boolean): Selection {
  let { selectedId, pendingId } = current;
  if (answered && pendingId !== null) {
    if (ids.includes(pendingId)) selectedId = pendingId;
    pendingId = null;
  }
  if (ids.length === 0) return { selectedId: null, pendingId };
  if (selectedId === null || !ids.includes(selectedId)) selectedId = ids[0];
  return { selectedId, pendingId };
}

export type DueState = { kind: 'overdue' | 'today' | 'remaining'; days: number };

/** How a card's due row reads: whole local days from today to the due day. */
export function dueState(dueAt: number | null, now: number = Date.now()): DueState | null {
  const days = daysFromToday(dueAt, now);
  if (days === null) return null;
  if (days < 0) return { kind: 'overdue', days: -days };
  if (days === 0) return { kind: 'today', days: 0 };
  return { kind: 'remaining', days };
}

export interface ProjectListApi {
  categoriesList: (scope: string) => Promise<Category[]>;
  projectsPage: (filter: ProjectFilter, offset: number, limit: number) => Promise<Page<Project>>;
}

type Runner = <T>(action: () => Promise<T>) => Promise<T | true | undefined>;

export class ProjectList {
  categories: Category[] = $state.raw([]);
  projects: Project[] = $state.raw([]);
  total = $state(0);
  uncategorizedCount = $state(0);
  category: CategorySelection = $state('all');
  status = $state('');
  includeArchived = $state(false);
  query = $state('');
  selectedId: string | null = $state(null);
  loading = $state(true);
  loadingMore = $state(false);

  private pendingId: string | null = null;
  private readonly requests = new RequestCounter();

  constructor(
    private readonly api: ProjectListApi = CommandApi,
    private readonly run: Runner = (action) => runAction(action),
  ) {}

  get selected(): Project | null {
    return this.projects.find((p) => p.id === this.selectedId) ?? null;
  }

  get moreAvailable(): boolean {
    return this.projects.length < this.total;
  }

  /** The sidebar's figure at "all": archived projects included, whatever the toggle. */
  get totalCount(): number {
    return this.categories.reduce((sum, c) => sum + c.itemCount, 0) + this.uncategorizedCount;
  }

  filter(): ProjectFilter {
    return projectFilter(this.category, this.status, this.query, this.includeArchived);
  }

  async loadPage(next = false): Promise<void> {
    const n = this.requests.next();
    if (next) this.loadingMore = true;
    else this.loading = true;
    const offset = next ? this.projects.length : 0;
    const page = await this.run(() => this.api.projectsPage(this.filter(), offset, PAGE_SIZE));
    if (!this.requests.isNewest(n)) return;
    if (page && page !== true) {
      this.projects = next ? [...this.projects, ...page.items] : page.items;
      this.total = page.total;
      this.applySelection(true);
    } else if (!next) {
      this.projects = [];
      this.total = 0;
      this.applySelection(true);
    }
    this.loading = false;
    this.loadingMore = false;
  }

  async loadCategories(): Promise<void> {
    const list = await this.run(() => this.api.categoriesList('project'));
    this.categories = Array.isArray(list) ? list : [];
    const page = await this.run(() =>
      this.api.projectsPage({ uncategorizedOnly: true, includeArchived: true }, 0, 1),
    );
    this.uncategorizedCount = page && page !== true ? page.total : 0;
  }

  async reloadAll(): Promise<void> {
    await Promise.all([this.loadCategories(), this.loadPage(false)]);
  }

  /** Reloads and selects `id` once an answered page holds it. */
  async reloadAndSelect(id: string): Promise<void> {
    this.pendingId = id;
    await this.reloadAll();
  }

  select(id: string | null): void {
    this.selectedId = id;
    this.applySelection(false);
  }

  clearSelection(): void {
    this.selectedId = null;
  }

  private applySelection(answered: boolean): void {
    const next = nextSelection(
      this.projects.map((p) => p.id),
      { selectedId: this.selectedId, pendingId: this.pendingId },
      answered,
    );
    this.pendingId = next.pendingId;
    if (next.selectedId !== this.selectedId) this.selectedId = next.selectedId;
  }
}
