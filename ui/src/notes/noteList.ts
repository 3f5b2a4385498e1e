// The Notes tab's list logic, apart from the screen: the filter of a request
// (date ranges start at a local midnight found through the calendar, never by
// stepping 24-hour days), numbered loads of which only the newest answer
// counts, the group headings, and where the selection goes after a change.
import type { NoteFilter, NoteListItem, Page } from '../lib/types';

export const PAGE_SIZE = 60;

export type DateRange = 'all' | '7d' | 'month' | 'year';
/** "all", "none" (no category) or a category id. */
export type CategoryChoice = string;

/** Local midnight where the range starts, or null for "all". Days before today count through the calendar. */
export function rangeStart(range: DateRange, now: number = Date.now()): number | null {
  const d = new Date(now);
  switch (range) {
    case '7d':
      return new Date(d.getFullYear(), d.getMonth(), d.getDate() - 6, 0, 0, 0, 0).getTime();
    case 'month':
      return new Date(d.getFullYear(), d.getMonth(), 1, 0, 0, 0, 0).getTime();
    case 'year':
      return new Date(d.getFullYear(), 0, 1, 0, 0, 0, 0).getTime();
    case 'all':
      return null;
  }
}

export interface ListChoices {
  category: CategoryChoice;
  projectId: string | null;
  query: string;
  range: DateRange;
  pinnedOnly: boolean;
  includeArchived: boolean;
}

/** The filter sent for the current choices; `toDate` is never sent, so later dates are always included. */
export function buildFilter(c: ListChoices, now: number = Date.now()): NoteFilter {
  const query = c.query.trim();
  return {
    categoryId: c.category === 'all' || c.category === 'none' ? null : c.category,
    uncategorizedOnly: c.category === 'none',
    projectId: c.projectId,
    query: query === '' ? null : query,
    pinnedOnly: c.pinnedOnly,
    includeArchived: c.includeArchived,
    fromDate: rangeStart(c.range, now),
  };
}

/** The heading key of each item (null = none), in list order. No headings while searching. */
export function headings(items: NoteListItem[], searching: boolean): (GroupHeading | null)[] {
  if (searching) return items.map(() => null);
  return items.map((item, i) => {
    const prev = i > 0 ? items[i - 1] : null;
    if (item.isPinned) return i === 0 ? { kind: 'pinned' } : null;
    const group = groupOf(item);
    if (!prev || prev.isPinned || groupOf(prev) !== group) {
      return item.noteDate == null ? { kind: 'none' } : { kind: 'month', at: item.noteDate };
    }
    return null;
  });
}

export type GroupHeading = { kind: 'pinned' } | { kind: 'none' } | { kind: 'month'; at: number };

/** "none" for an undated note, else its local year and month. */
export function groupOf(item: NoteListItem): string {
  if (item.noteDate == null) return 'none';
  const d = new Date(item.noteDate);
  return `${d.getFullYear()}-${d.getMonth()}`;
}

/**
 * Where the selection goes after the list or the selection changed: the note
 * held open stays; otherwise an empty list clears it and a selection outside
 * the list moves to the first item.
 */
export function resolveSelection(items: NoteListItem[], selected: string | null, held: string | null): string | null {
  if (selected !== null && selected === held) return selected;
  if (items.length === 0) return null;
  if (selected !== null && items.some((i) => i.id === selected)) return selected;
  return items[0].id;
}

export interface ListState {
  items: NoteListItem[];
  total: number;
  loading: boolean;
  loadingMore: boolean;
}

/**
 * Numbered list loads: a reset asks the first page, a load-more the page after
 * the items held; only the answer of the newest request is taken.
 */
export class ListLoader {
  state: ListState = { items: [], total: 0, loading: true, loadingMore: false };
  #latest = 0;
  readonly #fetch: (filter: NoteFilter, offset: number, limit: number) => Promise<Page<NoteListItem>>;
  readonly #changed: (state: ListState) => void;
  readonly #failed: (error: unknown) => void;

  constructor(
    fetch: (filter: NoteFilter, offset: number, limit: number) => Promise<Page<NoteListItem>>,
    changed: (state: ListState) => void,
    failed: (error: unknown) => void,
  ) {
    this.#fetch = fetch;
    this.#changed = changed;
    this.#failed = failed;
  }

  #emit(next: Partial<ListState>): void {
    this.state = { ...this.state, ...next };
    this.#changed(this.state);
  }

  /**
   * Takes a deleted note out of the held items at once, so that nothing selects it while the
   * reload that follows is on its way.
   */
  remove(id: string): void {
    const items = this.state.items.filter((i) => i.id !== id);
    if (items.length === this.state.items.length) return;
    this.#emit({ items, total: Math.max(0, this.state.total - 1) });
  }

  async load(filter: NoteFilter, more = false): Promise<void> {
    const n = ++this.#latest;
    this.#emit(more ? { loadingMore: true } : { loading: true });
    const offset = more ? this.state.items.length : 0;
    let page: Page<NoteListItem> | null = null;
    let error: unknown = null;
    try {
      page = await this.#fetch(filter, offset, PAGE_SIZE);
    } catch (e) {
      error = e ?? 'error';
    }
    if (n !== this.#latest) return;
    if (page) {
      this.#emit({
        items: more ? [...this.state.items, ...page.items] : page.items,
        total: page.total,
        loading: false,
        loadingMore: false,
      });
      return;
    }
    this.#failed(error);
    this.#emit(more ? { loading: false, loadingMore: false } : { items: [], total: 0, loading: false, loadingMore: false });
  }
}
