import type { CsvImportResultDto } from '$lib/api/types';
import { countText } from '$lib/format/text';

/** The notice after a catalogue import. */
export function importNoticeText(result: CsvImportResultDto): string {
	const created = countText(result.created, 'nuevo', 'nuevos');
	const updated = countText(result.updated, 'actualizado', 'actualizados');
	return `Importación lista: ${created} y ${updated}.`;
}

/** The line over the rows an import refused. */
export function importFailuresText(count: number): string {
	return count === 1 ? 'No se pudo importar 1 fila:' : `No se pudieron importar ${count} filas:`;
}
