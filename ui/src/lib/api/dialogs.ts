import { shellCall } from './bridge';
import type { DialogFilter } from './commands';

/** The shell's native file-open dialog: the chosen path, or null when cancelled. */
export function chooseFileToOpen(title: string, filters: DialogFilter[]): Promise<string | null> {
	return shellCall('__dialog_open', { title, filters, defaultPath: null });
}
