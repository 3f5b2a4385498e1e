// The cloud section shows the sync status as read at the opening.
import { CommandApi } from '../lib/commands';
import type { SyncStatus } from '../lib/types';
import { runAction } from '../shared/actions';

export class CloudState {
  status: SyncStatus | null = $state(null);

  load(): Promise<void> {
    return runAction(() => CommandApi.syncStatus()).then((status) => {
      if (status && status !== true) this.status = status;
    });
  }
}
