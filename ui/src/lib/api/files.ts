import { currentHost, shellCall } from './bridge';
import type { DialogFilter } from './commands';
import { chooseFileToOpen } from './dialogs';
import type { PdfFileDto } from './types';

/**
 * The desktop window's web view has no download or file-picker handling of its own, so there files
 * go through the shell's dialogs; in a browser the browser's own download and file picker serve.
 */
export const filesGoThroughShell = () => currentHost() === 'desktop';

/**
 * Saves a file the page made. In a browser the browser's own download does it; in the desktop
 * window the shell asks for a place with its save dialog and writes the bytes, and a cancelled
 * dialog saves nothing.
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

/** False when the person cancelled the save dialog. */
async function saveThroughShell(
	fileName: string,
	filter: DialogFilter,
	content: { bytes: number[] } | { text: string }
): Promise<boolean> {
	const path = await shellCall('__dialog_save', { title: SAVE_DIALOG_TITLE, filters: [filter], defaultPath: fileName });
	if (path === null) return false;
	await shellCall('__save_file', { path, ...content });
	return true;
}

/** Resolves with false when the person cancelled the desktop window's save dialog. */
export async function savePdfFile(file: PdfFileDto): Promise<boolean> {
	if (filesGoThroughShell()) {
		return saveThroughShell(file.fileName, { name: 'PDF', extensions: ['pdf'] }, { bytes: file.bytes });
	}
	downloadFile(file.fileName, new Blob([Uint8Array.from(file.bytes)], { type: 'application/pdf' }));
	return true;
}

/**
 * A caller that wants a byte-order mark puts U+FEFF in front of the text itself. Resolves with
 * false when the person cancelled the desktop window's save dialog.
 */
export async function saveTextFile(
	fileName: string,
	text: string,
	type = 'text/csv;charset=utf-8'
): Promise<boolean> {
	if (filesGoThroughShell()) {
		const extension = fileName.includes('.') ? (fileName.split('.').pop() ?? '') : '';
		const filter = { name: extension.toUpperCase() || 'Texto', extensions: extension ? [extension] : [] };
		return saveThroughShell(fileName, filter, { text });
	}
	downloadFile(fileName, new Blob([text], { type }));
	return true;
}

/** The text of a file the user picks in the shell's open dialog; null when the dialog is cancelled. */
export async function openTextFileThroughShell(title: string, filter: DialogFilter): Promise<string | null> {
	const path = await chooseFileToOpen(title, [filter]);
	if (path === null) return null;
	return shellCall('__read_file', { path });
}
