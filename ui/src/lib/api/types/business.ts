import type { EpochMillis } from './common';

export type Paper = 'thermal58' | 'thermal80' | 'pdf';

export interface BusinessRecord {
	id: string;
	name: string;
	taxId: string;
	address: string;
	phone: string;
	receiptFooter: string;
	taxEnabled: boolean;
	active: boolean;
}

export interface TerminalSettingsDto {
	paper: Paper;
	series: string;
	autoPrint: boolean;
	printerName: string | null;
}

export interface BusinessDto {
	business: BusinessRecord | null;
	settings: TerminalSettingsDto;
}

export interface SyncStatus {
	configured: boolean;
	lastPullMs: EpochMillis | null;
	lastError: string | null;
}

export interface ConnectionInfoDto {
	configured: boolean;
	branch: string | null;
	development: boolean;
	blocked: boolean;
}

export interface BackupStatusDto {
	configured: boolean;
	lastAttemptMs: EpochMillis | null;
	lastSuccessMs: EpochMillis | null;
	lastError: string | null;
	rowsUploaded: number;
}

export interface BackupFileDto {
	name: string;
	sizeBytes: number;
	modifiedMs: EpochMillis;
}

export interface LocalBackupInfoDto {
	folder: string;
	files: BackupFileDto[];
	/** When the automatic copy was last skipped because it would have left the disk without room. */
	skippedForRoomMs: EpochMillis | null;
}

export interface UpdateReleaseDto {
	version: string;
	notes: string | null;
}

export interface UpdateStatusDto {
	enabled: boolean;
	currentVersion: string;
	ready: UpdateReleaseDto | null;
	lastCheckMs: EpochMillis | null;
	lastError: string | null;
}
