// The page's one way to the back end's commands. Command names and argument
// keys are written here once, in `CommandMap`; each wrapper is typed against it.
// Answers and failures pass through unchanged: a refusal rejects with the back
// end's text (or the shell's own refusal text).
import { invoke } from './ipc';
import type {
  AchievementProgress,
  AwardItem,
  AwardOutcome,
  CalendarItem,
  Category,
  CategoryInput,
  DbInfo,
  GitStatus,
  Goal,
  ImportResult,
  Note,
  NoteFilter,
  NoteInput,
  NoteListItem,
  Page,
  Project,
  ProjectFilter,
  ProjectInput,
  ProjectWithReward,
  RankStatus,
  SeasonDetail,
  SeasonSummary,
  SettingsMap,
  Streak,
  SyncStatus,
  Task,
  TaskInput,
  TaskWithReward,
  TrashCounts,
  TrashItem,
} from './types';

type None = Record<string, never>;

/** Command name -> the argument object it reads and what it answers. */
export interface CommandMap {
  categories_list: { args: { scope: string }; result: Category[] };
  category_create: { args: { input: CategoryInput }; result: Category };
  category_update: { args: { id: string; input: CategoryInput }; result: Category };
  category_delete: { args: { id: string }; result: null };
  projects_list: { args: { filter: ProjectFilter }; result: Project[] };
  projects_page: { args: { filter: ProjectFilter; offset: number; limit: number }; result: Page<Project> };
  project_get: { args: { id: string }; result: Project };
  project_create: { args: { input: ProjectInput }; result: ProjectWithReward };
  project_update: { args: { id: string; input: ProjectInput }; result: ProjectWithReward };
  project_duplicate: { args: { id: string; name: string }; result: Project };
  project_set_archived: { args: { id: string; archived: boolean }; result: Project };
  project_set_progress: { args: { id: string; progress: number }; result: ProjectWithReward };
  project_set_completed: { args: { id: string; completed: boolean }; result: ProjectWithReward };
  project_milestones: { args: { id: string }; result: number[] };
  project_delete: { args: { id: string }; result: AwardOutcome | null };
  project_git_status: { args: { id: string }; result: GitStatus | null };

  tasks_list: { args: { projectId: string }; result: Task[] };
  task_create: { args: { projectId: string; input: TaskInput }; result: Task };
  task_update: { args: { id: string; input: TaskInput }; result: Task };
  task_set_done: { args: { id: string; done: boolean }; result: TaskWithReward };
  task_set_column: { args: { id: string; column: string }; result: TaskWithReward };
  task_delete: { args: { id: string }; result: AwardOutcome | null };
  import_tasks_csv: { args: { projectId: string; path: string }; result: ImportResult };

  notes_list: { args: { filter: NoteFilter }; result: NoteListItem[] };
  notes_page: { args: { filter: NoteFilter; offset: number; limit: number }; result: Page<NoteListItem> };
  note_get: { args: { id: string }; result: Note };
  note_create: { args: { input: NoteInput }; result: Note };
  note_update: { args: { id: string; input: NoteInput }; result: Note };
  note_set_pinned: { args: { id: string; pinned: boolean }; result: Note };
  note_set_archived: { args: { id: string; archived: boolean }; result: Note };
  note_attachments_dir: { args: None; result: string };
  note_import_attachment: { args: { source: string }; result: string };
  note_delete: { args: { id: string }; result: null };
  note_daily: { args: None; result: Note };
  note_backlinks: { args: { id: string }; result: NoteListItem[] };

  trash_list: { args: None; result: TrashItem[] };
  trash_counts: { args: None; result: TrashCounts };
  trash_restore: { args: { entity: string; id: string }; result: AwardOutcome | null };
  trash_purge: { args: { entity: string; id: string }; result: null };
  trash_purge_all: { args: None; result: null };
  trash_purge_expired: { args: { days?: number }; result: number };

  settings_get_all: { args: None; result: SettingsMap };
  settings_set: { args: { key: string; value: string }; result: null };
  app_password_status: { args: None; result: boolean };
  app_session_unlocked: { args: None; result: boolean };
  app_session_resume_unprotected: { args: None; result: boolean };
  app_lock: { args: None; result: null };
  app_password_enable: { args: { password: string }; result: null };
  app_password_disable: { args: None; result: null };
  app_password_verify: { args: { password: string }; result: boolean };
  sync_status: { args: None; result: SyncStatus };

  rank_status: { args: None; result: RankStatus };
  rank_streak: { args: None; result: Streak };
  awards_recent: { args: { limit: number }; result: AwardItem[] };
  rank_seasons: { args: None; result: SeasonSummary[] };
  rank_season_detail: { args: { season: number }; result: SeasonDetail };
  rank_set_season_months: { args: { months: number }; result: RankStatus };
  goals_list: { args: None; result: Goal[] };
  goal_upsert: { args: { kind: string; targetPoints: number }; result: Goal };
  goal_delete: { args: { kind: string }; result: null };
  achievements_list: { args: None; result: AchievementProgress[] };

  calendar_items: { args: { from: number; to: number }; result: CalendarItem[] };
  reminders_configure: { args: { enabled: boolean; leadMinutes: number }; result: null };
  reminders_check: { args: None; result: number };

  export_notes_markdown: { args: { path: string }; result: number };
  export_notes_zip: { args: { path: string }; result: number };
  import_markdown: { args: { paths: string[] }; result: ImportResult };
  import_zip: { args: { path: string }; result: ImportResult };
  import_trello: { args: { path: string }; result: ImportResult };
  import_notion_csv: { args: { path: string }; result: ImportResult };
  db_info: { args: None; result: DbInfo };
  db_reset_content: { args: None; result: null };
  db_backup: { args: { path: string }; result: string };
  db_auto_backup: { args: { force: boolean }; result: string | null };
  db_auto_backup_configure: { args: { enabled: boolean; intervalDays: number }; result: null };
  db_restore: { args: { path: string }; result: string };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

/** Sends one command; keys whose value is undefined are left out, so the command applies its rule for an absent value. */
function call<K extends CommandName>(cmd: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) sent[key] = value;
  }
  return invoke<CommandResult<K>>(cmd, sent).then(showableInstants);
}

/** The instants the page can show: years 100 to 9999 (UTC), as the date fields and the imports bound them. */
export const SHOWABLE_MIN_MS = -59_011_459_200_000;
export const SHOWABLE_MAX_MS = 253_402_300_799_999;

/**
 * Turns every `…At` field of a record whose number lies outside the instants the page can show into
 * `null`, in place: a stored value from elsewhere (an import, an old file) then reads as no date
 * instead of failing the whole list it is in.
 */
export function showableInstants<T>(value: T): T {
  if (Array.isArray(value)) {
    for (const item of value) showableInstants(item);
  } else if (value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    for (const [key, field] of Object.entries(record)) {
      if (typeof field === 'number') {
        if (key.endsWith('At') && !(field >= SHOWABLE_MIN_MS && field <= SHOWABLE_MAX_MS)) record[key] = null;
      } else if (field !== null && typeof field === 'object') {
        showableInstants(field);
      }
    }
  }
  return value;
}

const none: None = {};

/** Season lengths (months) offered by the settings. */
export const SeasonMonthOptions: readonly number[] = [3, 4, 6, 9, 12];

export const CommandApi = {
  // Categories and projects
  categoriesList: (scope: string) => call('categories_list', { scope }),
  categoryCreate: (input: CategoryInput) => call('category_create', { input }),
  categoryUpdate: (id: string, input: CategoryInput) => call('category_update', { id, input }),
  categoryDelete: (id: string) => call('category_delete', { id }),
  projectsList: (filter: ProjectFilter = {}) => call('projects_list', { filter }),
  projectsPage: (filter: ProjectFilter = {}, offset = 0, limit = 60) =>
    call('projects_page', { filter, offset, limit }),
  projectGet: (id: string) => call('project_get', { id }),
  projectCreate: (input: ProjectInput) => call('project_create', { input }),
  projectUpdate: (id: string, input: ProjectInput) => call('project_update', { id, input }),
  projectDuplicate: (id: string, name: string) => call('project_duplicate', { id, name }),
  projectSetArchived: (id: string, archived: boolean) => call('project_set_archived', { id, archived }),
  projectSetProgress: (id: string, progress: number) => call('project_set_progress', { id, progress }),
  projectSetCompleted: (id: string, completed: boolean) => call('project_set_completed', { id, completed }),
  projectMilestones: (id: string) => call('project_milestones', { id }),
  projectDelete: (id: string) => call('project_delete', { id }),
  projectGitStatus: (id: string) => call('project_git_status', { id }),

  // Tasks
  tasksList: (projectId: string) => call('tasks_list', { projectId }),
  taskCreate: (projectId: string, input: TaskInput) => call('task_create', { projectId, input }),
  taskUpdate: (id: string, input: TaskInput) => call('task_update', { id, input }),
  taskSetDone: (id: string, done: boolean) => call('task_set_done', { id, done }),
  taskSetColumn: (id: string, column: string) => call('task_set_column', { id, column }),
  taskDelete: (id: string) => call('task_delete', { id }),
  importTasksCsv: (projectId: string, path: string) => call('import_tasks_csv', { projectId, path }),

  // Notes
  notesList: (filter: NoteFilter = {}) => call('notes_list', { filter }),
  notesPage: (filter: NoteFilter = {}, offset = 0, limit = 60) => call('notes_page', { filter, offset, limit }),
  noteGet: (id: string) => call('note_get', { id }),
  noteCreate: (input: NoteInput) => call('note_create', { input }),
  noteUpdate: (id: string, input: NoteInput) => call('note_update', { id, input }),
  noteSetPinned: (id: string, pinned: boolean) => call('note_set_pinned', { id, pinned }),
  noteSetArchived: (id: string, archived: boolean) => call('note_set_archived', { id, archived }),
  noteAttachmentsDir: () => call('note_attachments_dir', none),
  noteImportAttachment: (source: string) => call('note_import_attachment', { source }),
  noteDelete: (id: string) => call('note_delete', { id }),
  noteDaily: () => call('note_daily', none),
  noteBacklinks: (id: string) => call('note_backlinks', { id }),

  // Trash
  trashList: () => call('trash_list', none),
  trashCounts: () => call('trash_counts', none),
  trashRestore: (entity: string, id: string) => call('trash_restore', { entity, id }),
  trashPurge: (entity: string, id: string) => call('trash_purge', { entity, id }),
  trashPurgeAll: () => call('trash_purge_all', none),
  /** Without `days` the command uses the stored retention period. */
  trashPurgeExpired: (days?: number) => call('trash_purge_expired', { days }),

  // Settings, lock and sync
  settingsGetAll: () => call('settings_get_all', none),
  settingsSet: (key: string, value: string) => call('settings_set', { key, value }),
  appPasswordStatus: () => call('app_password_status', none),
  appSessionUnlocked: () => call('app_session_unlocked', none),
  appSessionResumeUnprotected: () => call('app_session_resume_unprotected', none),
  appLock: () => call('app_lock', none),
  appPasswordEnable: (password: string) => call('app_password_enable', { password }),
  appPasswordDisable: () => call('app_password_disable', none),
  appPasswordVerify: (password: string) => call('app_password_verify', { password }),
  syncStatus: () => call('sync_status', none),

  // Progress and rewards
  rankStatus: () => call('rank_status', none),
  rankStreak: () => call('rank_streak', none),
  awardsRecent: (limit = 20) => call('awards_recent', { limit }),
  rankSeasons: () => call('rank_seasons', none),
  rankSeasonDetail: (season: number) => call('rank_season_detail', { season }),
  rankSetSeasonMonths: (months: number) => call('rank_set_season_months', { months }),
  goalsList: () => call('goals_list', none),
  goalUpsert: (kind: string, targetPoints: number) => call('goal_upsert', { kind, targetPoints }),
  goalDelete: (kind: string) => call('goal_delete', { kind }),
  achievementsList: () => call('achievements_list', none),

  // Calendar and reminders
  calendarItems: (from: number, to: number) => call('calendar_items', { from, to }),
  remindersConfigure: (enabled: boolean, leadMinutes: number) =>
    call('reminders_configure', { enabled, leadMinutes }),
  remindersCheck: () => call('reminders_check', none),

  // Backup and data transfer
  exportNotesMarkdown: (path: string) => call('export_notes_markdown', { path }),
  exportNotesZip: (path: string) => call('export_notes_zip', { path }),
  importMarkdown: (paths: string[]) => call('import_markdown', { paths }),
  importZip: (path: string) => call('import_zip', { path }),
  importTrello: (path: string) => call('import_trello', { path }),
  importNotionCsv: (path: string) => call('import_notion_csv', { path }),
  dbInfo: () => call('db_info', none),
  dbResetContent: () => call('db_reset_content', none),
  dbBackup: (path: string) => call('db_backup', { path }),
  dbAutoBackup: (force = false) => call('db_auto_backup', { force }),
  dbAutoBackupConfigure: (enabled: boolean, intervalDays: number) =>
    call('db_auto_backup_configure', { enabled, intervalDays }),
  dbRestore: (path: string) => call('db_restore', { path }),
} as const;

export type CommandApiType = typeof CommandApi;
