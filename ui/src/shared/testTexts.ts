// A small text table for the page's unit tests, independent of the real one.
import type { TextTable } from './i18n.svelte';

export const FIXTURE_TEXTS: TextTable = {
  'common.close': { vi: 'Đóng', en: 'Close' },
  'common.cancel': { vi: 'Hủy', en: 'Cancel' },
  'common.delete': { vi: 'Xóa', en: 'Delete' },
  'common.processing': { vi: 'Đang xử lý...', en: 'Processing...' },
  'common.today': { vi: 'Hôm nay', en: 'Today' },
  'common.points': { vi: '{count} điểm', en: '{count} points' },
  'common.untitled': { vi: '(chưa có tiêu đề)', en: '(untitled)' },
  'app.seasonWarning': { vi: 'Mùa {season} hết sau {days} ngày{gap}', en: 'Season {season} ends in {days} days{gap}' },
  'time.justNow': { vi: 'vừa xong', en: 'just now' },
  'project.status.paused': { vi: 'Tạm dừng', en: 'Paused' },
  'project.priority.high': { vi: 'Cao', en: 'High' },
  'project.priority.medium': { vi: 'Vừa', en: 'Medium' },
  'project.priority.low': { vi: 'Thấp', en: 'Low' },
  'date.label': { vi: 'Ngày', en: 'Date' },
  'date.clear': { vi: 'Bỏ ngày', en: 'Clear date' },
  'date.open': { vi: 'Mở lịch chọn ngày', en: 'Open calendar' },
  'date.choose': { vi: 'Chọn ngày', en: 'Choose date' },
  'date.prevYear': { vi: 'Năm trước', en: 'Previous year' },
  'date.prevMonth': { vi: 'Tháng trước', en: 'Previous month' },
  'date.nextMonth': { vi: 'Tháng sau', en: 'Next month' },
  'date.nextYear': { vi: 'Năm sau', en: 'Next year' },
  'date.invalid': { vi: 'Ngày không hợp lệ', en: 'Not a valid date' },
  'only.vi': { vi: 'chỉ tiếng Việt' },
  'task.column.doing': { vi: 'Đang làm', en: 'Doing' },
  'task.column.done': { vi: 'Đã xong', en: 'Done' },
  'task.cardEdit': { vi: 'Sửa “{name}”', en: 'Edit “{name}”' },
  'task.markDoneNamed': { vi: 'Đánh dấu “{name}” hoàn thành', en: 'Mark “{name}” complete' },
  'task.markUndoneNamed': { vi: 'Bỏ đánh dấu hoàn thành “{name}”', en: 'Mark “{name}” incomplete' },
  'task.cardDelete': { vi: 'Xóa “{name}”', en: 'Delete “{name}”' },
  'task.cardKeys': { vi: 'Ctrl+← hoặc Ctrl+→: chuyển sang cột bên cạnh.', en: 'Ctrl+← or Ctrl+→: move to the next column.' },
  'task.cardMoved': { vi: 'Đã chuyển “{name}” sang cột {column}', en: 'Moved “{name}” to {column}' },
  ...Object.fromEntries(
    [
      ['Đồng', 'Bronze'],
      ['Bạc', 'Silver'],
      ['Vàng', 'Gold'],
      ['Bạch Kim', 'Platinum'],
      ['Kim Cương', 'Diamond'],
      ['Cao Thủ', 'Master'],
      ['Chiến Thần', 'War God'],
      ['Chúa Tể', 'Overlord'],
    ].map(([vi, en], i) => [`rank.tier.${i}`, { vi, en }]),
  ),
};

/** Module stand-in for './i18n' backed by the fixture table: `vi.mock('./i18n', fixtureI18nModule)`. */
export async function fixtureI18nModule() {
  const real = await import('./i18n.svelte');
  const i18n = new real.I18nStore(FIXTURE_TEXTS, {
    settingsGetAll: async () => ({}),
    settingsSet: async () => null,
  });
  const translate = i18n.translate;
  return { ...real, i18n, translate, t: translate };
}
