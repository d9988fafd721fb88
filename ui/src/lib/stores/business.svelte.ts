import type { BusinessPort } from '$lib/api/adapters/business';
import type {
	BackupStatusDto,
	BusinessDto,
	ConnectionInfoDto,
	LocalBackupInfoDto,
	SyncStatus,
	TerminalSettingsDto
} from '$lib/api/types';

export class BusinessStore {
	info = $state<BusinessDto | null>(null);
	sync = $state<SyncStatus | null>(null);
	connection = $state<ConnectionInfoDto | null>(null);
	backup = $state<BackupStatusDto | null>(null);
	localBackups = $state<LocalBackupInfoDto | null>(null);

	constructor(readonly port: BusinessPort) {}

	/** All three or none: a half-loaded settings page would contradict itself. */
	async load(): Promise<void> {
		const [info, sync, connection] = await Promise.all([
			this.port.getInfo(),
			this.port.syncStatus(),
			this.port.connectionInfo()
		]);
		this.info = info;
		this.sync = sync;
		this.connection = connection;
	}

	async saveSettings(settings: TerminalSettingsDto): Promise<TerminalSettingsDto> {
		const saved = await this.port.saveSettings(settings);
		if (this.info) this.info = { ...this.info, settings: saved };
		return saved;
	}

	async loadBackup(): Promise<void> {
		this.backup = await this.port.backupStatus();
	}

	async runBackup(): Promise<void> {
		this.backup = await this.port.runBackup();
	}

	async loadLocalBackups(): Promise<void> {
		this.localBackups = await this.port.localBackupInfo();
	}

	async createLocalBackup(): Promise<void> {
		this.localBackups = await this.port.createLocalBackup();
	}

	/** A pull may bring a changed business record, so it is read again afterwards. */
	async pullNow(): Promise<void> {
		this.sync = await this.port.pullNow();
		this.info = await this.port.getInfo();
	}

	openBackupFolder(): Promise<null> {
		return this.port.openBackupFolder();
	}

	restoreLocalBackup(source: string): Promise<null> {
		return this.port.restoreLocalBackup(source);
	}

	/** The same for a file picked in the browser, which is sent to the program. */
	restoreUploadedBackup(file: Blob): Promise<null> {
		return this.port.restoreUploadedBackup(file);
	}

	rollbackLocalBackup(): Promise<null> {
		return this.port.rollbackLocalBackup();
	}

	/** The sentence of a restore that this start had to undo, or null. */
	restoreNotice(): Promise<string | null> {
		return this.port.restoreNotice();
	}
}
