// Records that cross the command interface, as the back end writes them
// (camelCase keys, every key present, null for an empty nullable field).
// Times are epoch milliseconds (UTC); day-level dates are local noon of the day.

export type EpochMs = number;

// ---- Inputs (the page sends plain objects; leave out what is not set) ----

export interface CategoryInput {
  scope: string; // "project" | "note"
  name: string;
  color?: string | null;
  icon?: string | null;
  sortOrder?: number | null;
}

export interface ProjectInput {
  name: string;
  description?: string | null;
  categoryId?: string | null;
  status?: string | null;
  priority?: number | null; // 1 high, 2 medium, 3 low
  progress?: number | null; // percent
  repoUrl?: string | null;
  storeUrl?: string | null;
  startedAt?: EpochMs | null;
  dueAt?: EpochMs | null;
}

export interface ProjectFilter {
  categoryId?: string | null;
  status?: string | null;
  query?: string | null;
  includeArchived?: boolean;
  incompleteOnly?: boolean;
  uncategorizedOnly?: boolean;
}

export interface TaskInput {
  title: string;
  dueAt?: EpochMs | null;
  recurrence?: string | null; // "daily" | "weekly" | "biweekly" | "monthly" | ""
}

export interface NoteInput {
  title?: string | null;
  body?: string | null;
  categoryId?: string | null;
  projectId?: string | null;
  noteDate?: EpochMs | null;
  isPinned?: boolean | null;
  expectedRev?: number | null;
}

export interface NoteFilter {
  categoryId?: string | null;
  projectId?: string | null;
  query?: string | null;
  fromDate?: EpochMs | null;
  toDate?: EpochMs | null; // exclusive
  pinnedOnly?: boolean;
  includeArchived?: boolean;
  uncategorizedOnly?: boolean;
}

// ---- Results ----

export type ProjectStatus = 'idea' | 'planning' | 'active' | 'paused' | 'released' | 'dropped';
export type BoardColumn = 'todo' | 'doing' | 'done';
export type Recurrence = 'daily' | 'weekly' | 'biweekly' | 'monthly';

export interface Category {
  id: string;
  scope: string;
  name: string;
  color: string;
  icon: string | null;
  sortOrder: number;
  createdAt: EpochMs;
  updatedAt: EpochMs;
  itemCount: number;
}

export interface Project {
  id: string;
  categoryId: string | null;
  name: string;
  description: string | null;
  status: ProjectStatus | string;
  priority: number;
  progress: number;
  repoUrl: string | null;
  storeUrl: string | null;
  startedAt: EpochMs | null;
  dueAt: EpochMs | null;
  archivedAt: EpochMs | null;
  completedAt: EpochMs | null;
  createdAt: EpochMs;
  updatedAt: EpochMs;
  taskTotal: number;
  taskDone: number;
  noteCount: number;
}

export interface Task {
  id: string;
  projectId: string;
  title: string;
  doneAt: EpochMs | null;
  dueAt: EpochMs | null;
  sortOrder: number;
  boardColumn: BoardColumn | string;
  recurrence: Recurrence | string | null;
  createdAt: EpochMs;
  updatedAt: EpochMs;
}

export interface Note {
  id: string;
  categoryId: string | null;
  projectId: string | null;
  title: string;
  body: string;
  isPinned: boolean;
  isJournal: boolean;
  noteDate: EpochMs | null;
  archivedAt: EpochMs | null;
  rev: number;
  createdAt: EpochMs;
  updatedAt: EpochMs;
}

export interface NoteListItem {
  id: string;
  categoryId: string | null;
  projectId: string | null;
  title: string;
  snippet: string;
  isPinned: boolean;
  noteDate: EpochMs | null;
  archivedAt: EpochMs | null;
  updatedAt: EpochMs;
}

export interface Page<T> {
  items: T[];
  total: number;
}

export interface ProjectWithReward {
  project: Project;
  reward: AwardOutcome | null;
}

export interface TaskWithReward {
  task: Task;
  reward: AwardOutcome | null;
}

export interface CalendarItem {
  kind: 'project' | 'task' | 'note' | string;
  id: string;
  title: string;
  at: EpochMs;
  done: boolean;
}

/** What emptying the trash removes, by kind (the tasks of trashed projects among the tasks). */
export interface TrashCounts {
  projects: number;
  notes: number;
  categories: number;
  tasks: number;
}

export interface TrashItem {
  entity: 'project' | 'note' | 'category' | string;
  id: string;
  label: string;
  deletedAt: EpochMs;
}

export interface GitStatus {
  branch: string;
  ahead: number;
  behind: number;
  dirtyFiles: number;
  lastCommitMessage: string;
  lastCommitAt: EpochMs | null;
}

export interface DbInfo {
  path: string;
  sizeBytes: number;
  projects: number;
  notes: number;
}

export interface ImportResult {
  projects: number;
  tasks: number;
  notes: number;
}

export interface SyncStatus {
  deviceId: string;
  pendingChanges: number;
  lastSyncedAt: EpochMs | null;
  endpoint: string | null;
}

/** Setting key -> text value; entries come in no defined order. */
export type SettingsMap = Record<string, string>;

// ---- Rewards, ranks and seasons ----

export interface RankStatus {
  season: number; // year * 100 + season number
  seasonLabel: string;
  seasonMonths: number;
  seasonEnd: EpochMs | null;
  daysLeft: number;
  endingSoon: boolean;
  points: number;
  index: number; // 0..23
  tier: string;
  tierIndex: number; // 0..7
  division: number; // 1..3
  label: string;
  pointsIntoRank: number;
  step: number | null;
  pointsToNext: number | null;
  nextLabel: string | null;
  isMax: boolean;
}

export interface AwardOutcome {
  points: number;
  milestones: number[];
  revoked: number[];
  rank: RankStatus;
  promotedFrom: string | null;
  demotedFrom: string | null;
}

export interface AwardItem {
  id: string;
  projectId: string;
  projectName: string;
  kind: 'milestone' | 'task' | string;
  label: string;
  milestone: number | null;
  points: number;
  season: number;
  awardedAt: EpochMs;
}

export interface SeasonSummary {
  season: number;
  seasonLabel: string;
  points: number;
  awards: number;
  projects: number;
  label: string;
  isCurrent: boolean;
}

export interface SeasonProjectStat {
  projectId: string;
  projectName: string;
  points: number;
  awards: number;
  lastAwardedAt: EpochMs;
}

export interface SeasonDetail {
  summary: SeasonSummary;
  projects: SeasonProjectStat[];
}

export interface Streak {
  current: number;
  longest: number;
  todayActive: boolean;
}

export interface Goal {
  id: string;
  kind: 'week' | 'month' | string;
  targetPoints: number;
  currentPoints: number;
  periodStart: EpochMs;
  periodEnd: EpochMs;
  achieved: boolean;
  createdAt: EpochMs;
  updatedAt: EpochMs;
}

export interface AchievementProgress {
  id: string;
  unlockedAt: EpochMs | null;
  progress: number;
  target: number;
}
