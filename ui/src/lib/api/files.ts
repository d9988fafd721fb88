import { currentHost, shellCall } from './bridge';
import type { DialogFilter } from './commands';
import type { PdfFileDto } from './types';

/**
 * Saves a file the page made. In a browser the browser's own download does it. The desktop
 * window's web view has no download handling of its own, so there the shell asks for a place
 * with its save dialog and writes the bytes; a cancelled dialog saves nothing.
 */
export function downloadFile(fileName: string, data: Blob): void {
	const address = URL.createObjectURL(data);
	try {
		const link = document.createElement('a');
		link.href = address;
		link.download = fileName;
		link.style.display = 'none';
		document.body.append(link);
		link.click();
		link.remove();
	} finally {
		// The click has already handed the object to the download; the address is no longer needed.
		setTimeout(() => URL.revokeObjectURL(address), 0);
	}
}

const SAVE_DIALOG_TITLE = 'Guardar archivo';

async function saveThroughShell(
	fileName: string,
	filter: DialogFilter,
	content: { bytes: number[] } | { text: string }
): Promise<void> {
	const path = await shellCall('__dialog_save', { title: SAVE_DIALOG_TITLE, filters: [filter], defaultPath: fileName });
	if (path === null) return;
	await shellCall('__save_file', { path, ...content });
}

export async function savePdfFile(file: PdfFileDto): Promise<void> {
	if (currentHost() === 'desktop') {
		await saveThroughShell(file.fileName, { name: 'PDF', extensions: ['pdf'] }, { bytes: file.bytes });
		return;
	}
	downloadFile(file.fileName, new Blob([Uint8Array.from(file.bytes)], { type: 'application/pdf' }));
}

/** A caller that wants a byte-order mark puts U+FEFF in front of the text itself. */
export async function saveTextFile(
	fileName: string,
	text: string,
	type = 'text/csv;charset=utf-8'
): Promise<void> {
	if (currentHost() === 'desktop') {
		const extension = fileName.includes('.') ? (fileName.split('.').pop() ?? '') : '';
		const filter = { name: extension.toUpperCase() || 'Texto', extensions: extension ? [extension] : [] };
		await saveThroughShell(fileName, filter, { text });
		return;
	}
	downloadFile(fileName, new Blob([text], { type }));
}
