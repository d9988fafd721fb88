/**
 * The text of a file a person picked. Well-formed UTF-8 is read as UTF-8 (a byte-order mark in front
 * is dropped, as the browser's own reading does); anything else is read as Windows-1252, the encoding
 * in which spreadsheets on Spanish Windows computers save plain CSV. The desktop window's file read
 * follows the same rule (src/domain/text_file_encoding.cpp).
 */
export function textOfFileBytes(bytes: Uint8Array): string {
	try {
		return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
	} catch {
		return windows1252Text(bytes);
	}
}

// Bytes 0x80 to 0x9F; the rest of the upper half equals Latin-1. The five bytes the encoding leaves
// unassigned map to the control characters of the same number, as browsers read them. Decoded here
// rather than by TextDecoder, which some runtimes read as plain Latin-1 under this name.
const HIGH_CONTROL_ROW = [
	0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d,
	0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a,
	0x0153, 0x009d, 0x017e, 0x0178
];

function windows1252Text(bytes: Uint8Array): string {
	let text = '';
	for (const byte of bytes) {
		text += String.fromCharCode(byte >= 0x80 && byte < 0xa0 ? HIGH_CONTROL_ROW[byte - 0x80]! : byte);
	}
	return text;
}
