import type { Invoke } from '../bridge';

export function updateAdapter(invoke: Invoke) {
	return {
		status: () => invoke('update_status', {}),
		checkNow: () => invoke('update_check_now', {}),
		install: () => invoke('update_install', {})
	};
}

export type UpdatePort = ReturnType<typeof updateAdapter>;
