import { afterEach, describe, expect, it, vi } from 'vitest';
import { BrowserThemeAdapter } from '$lib/api/theme';

afterEach(() => {
	vi.unstubAllGlobals();
});

function storageHolding(value: string | null) {
	vi.stubGlobal('localStorage', { getItem: () => value, setItem: vi.fn() });
}

describe('BrowserThemeAdapter.load', () => {
	it.each([
		{ stored: 'dark', choice: 'dark' },
		{ stored: 'light', choice: 'light' },
		{ stored: 'system', choice: 'system' },
		{ stored: 'blue', choice: 'system' },
		{ stored: null, choice: 'system' }
	])('stored $stored reads as $choice', ({ stored, choice }) => {
		storageHolding(stored);
		expect(new BrowserThemeAdapter().load()).toBe(choice);
	});

	it('an unreadable storage reads as system', () => {
		vi.stubGlobal('localStorage', {
			getItem: () => {
				throw new Error('denied');
			}
		});
		expect(new BrowserThemeAdapter().load()).toBe('system');
	});
});
