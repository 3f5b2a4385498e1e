// What the Projects and Notes tabs hand the category column
// (categories/CategorySidebar.svelte). The tabs do not import it: the app gives
// each tab a snippet that renders the column with these props.
import type { Snippet } from 'svelte';
import type { Category } from '../lib/types';

export interface CategorySidebarProps {
  /** "project" | "note" */
  scope: string;
  /** Live categories of the scope, in categories_list order. */
  categories: Category[];
  /** "all", "none" or a category id. */
  selected: string;
  /** Count shown at "all". */
  totalCount: number;
  /** Count shown at "none". */
  uncategorizedCount: number;
  /** "all", "none" or a category id. */
  onselect: (selection: string) => void;
  /** After a category was created, edited or deleted. */
  onchanged: () => void;
  /** The trash button; optional. */
  onopentrash?: () => void;
}

export type CategorySidebarSnippet = Snippet<[CategorySidebarProps]>;
