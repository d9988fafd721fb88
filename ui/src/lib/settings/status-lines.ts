/**
 * The sentences with which the settings page describes the state of each background service. The
 * first condition that holds wins, in the order written.
 */
import type {
	BackupFileDto,
	BackupStatusDto,
	ConnectionInfoDto,
	LocalBackupInfoDto,
	SyncStatus,
	UpdateStatusDto
} from '$lib/api/types';
import { formatDateTime } from '$lib/format/format';
import { countText } from '$lib/format/text';

const SAFETY_COPY_PREFIX = 'pos-before-restore-';

/** A date and time that ends a sentence: the short time may already end in the point of "p. m.". */
export function dateTimeAtSentenceEnd(at: number): string {
	const text = formatDateTime(at);
	return text.endsWith('.') ? text : `${text}.`;
}

export function connectionLine(connection: ConnectionInfoDto): string {
	return connection.configured
		? `Neon · rama ${connection.branch ?? 'desconocida'}.`
		: 'Sin conexión a Neon configurada.';
}

export function syncLine(sync: SyncStatus | null): string {
	if (sync?.lastError) return `No se pudo actualizar: ${sync.lastError}`;
	if (sync?.lastPullMs != null) {
		return `Última actualización: ${dateTimeAtSentenceEnd(sync.lastPullMs)} Incluye negocio, usuarios y roles.`;
	}
	return 'Aún no se ha actualizado desde que abriste la app. Se actualiza sola cada pocas horas.';
}

export function cloudBackupLine(backup: BackupStatusDto): string {
	if (backup.lastError) return `No se pudo subir: ${backup.lastError}. Se reintenta sola.`;
	if (backup.lastSuccessMs != null) {
		return (
			`Último respaldo: ${formatDateTime(backup.lastSuccessMs)} · ${countText(backup.rowsUploaded, 'registro nuevo', 'registros nuevos')}. ` +
			'Ventas, caja, inventario y clientes suben una vez al día.'
		);
	}
	return 'Todavía no se ha subido el primer respaldo. Se sube solo una vez al día, cuando hay internet.';
}

/**
 * The first file of the listing is the newest write, whether a dated copy or a safety copy. A daily copy
 * skipped for room is told first: the disk needs the user's attention.
 */
export function localCopyLine(listing: LocalBackupInfoDto | null): string {
	const first = listing?.files[0];
	const skipped = listing?.skippedForRoomMs;
	if (skipped != null) {
		const last = first ? ` Última copia: ${dateTimeAtSentenceEnd(first.modifiedMs)}` : '';
		return (
			`No se hizo la copia diaria del ${formatDateTime(skipped)}: habría dejado el disco sin espacio para seguir ` +
			`vendiendo. Libera espacio en el disco; se vuelve a intentar cada pocas horas.${last}`
		);
	}
	return first
		? `Última copia: ${dateTimeAtSentenceEnd(first.modifiedMs)} Se hace una al día y se guardan las últimas 14.`
		: 'Todavía no hay copias. Se hace una al día, poco después de abrir la app.';
}

/** The copy an undo brings back: the listing puts the newest safety copy first among them. */
export function newestSafetyCopy(listing: LocalBackupInfoDto | null): BackupFileDto | null {
	return listing?.files.find((file) => file.name.startsWith(SAFETY_COPY_PREFIX)) ?? null;
}

export function updateLine(status: UpdateStatusDto): string {
	const version = `Versión ${status.currentVersion}.`;
	if (!status.enabled) return `${version} Las actualizaciones solo se buscan en la app instalada.`;
	if (status.ready) return `${version} La ${status.ready.version} ya se descargó y está lista para instalar.`;
	if (status.lastError) return `${version} ${status.lastError}`;
	if (status.lastCheckMs != null) return `${version} Estás al día (revisado ${formatDateTime(status.lastCheckMs)}).`;
	return `${version} Se busca una versión nueva al abrir y cada pocas horas.`;
}
