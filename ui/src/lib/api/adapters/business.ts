import { uploadFile, type Invoke } from '../bridge';
import type { TerminalSettingsDto } from '../types';

/** The business record, this terminal's settings, the cloud pull and both kinds of backup. */
export function businessAdapter(invoke: Invoke, upload: typeof uploadFile = uploadFile) {
	return {
		getInfo: () => invoke('business_get', {}),
		saveSettings: (settings: TerminalSettingsDto) => invoke('business_save_settings', { settings }),
		syncStatus: () => invoke('sync_status', {}),
		pullNow: () => invoke('sync_pull_now', {}),
		connectionInfo: () => invoke('connection_info', {}),
		backupStatus: () => invoke('backup_status', {}),
		runBackup: () => invoke('backup_run_now', {}),
		localBackupInfo: () => invoke('local_backup_info', {}),
		createLocalBackup: () => invoke('local_backup_create', {}),
		openBackupFolder: () => invoke('local_backup_open_folder', {}),
		restoreLocalBackup: (source: string) => invoke('local_backup_restore', { source }),
		restoreUploadedBackup: (file: Blob) => upload('local_backup_restore_upload', file),
		rollbackLocalBackup: () => invoke('local_backup_rollback', {}),
		restoreNotice: () => invoke('local_backup_restore_notice', {})
	};
}

export type BusinessPort = ReturnType<typeof businessAdapter>;
