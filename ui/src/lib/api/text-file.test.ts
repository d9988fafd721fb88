import { describe, expect, it } from 'vitest';
import { textOfFileBytes } from './text-file';

describe('the text of a picked file', () => {
	it.each([
		{ name: 'utf-8', bytes: [0x50, 0x69, 0xc3, 0xb1, 0x61], text: 'Piña' },
		{ name: 'utf-8 with a byte-order mark', bytes: [0xef, 0xbb, 0xbf, 0x50, 0x61, 0x6e], text: 'Pan' },
		{ name: 'windows-1252 accents and eñe', bytes: [0x50, 0x69, 0xf1, 0x61, 0x20, 0x63, 0x61, 0x66, 0xe9], text: 'Piña café' },
		{ name: 'windows-1252 euro sign and quotes', bytes: [0x31, 0x30, 0x20, 0x80, 0x20, 0xab, 0x78, 0xbb], text: '10 € «x»' },
		{ name: 'windows-1252 unassigned bytes', bytes: [0x81, 0x8d, 0x9d], text: '\u0081\u008d\u009d' },
		{ name: 'one stray byte makes the whole file windows-1252', bytes: [0xc3, 0xb1, 0x20, 0xf1], text: 'Ã± ñ' }
	])('$name', ({ bytes, text }) => {
		expect(textOfFileBytes(Uint8Array.from(bytes))).toBe(text);
	});
});
