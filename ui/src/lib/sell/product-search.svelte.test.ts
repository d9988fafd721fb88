import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogPort } from '$lib/api/adapters/catalog';
import type { ProductDto } from '$lib/api/types';
import { CatalogStore } from '$lib/stores/catalog.svelte';
import { ProductSearch, SEARCH_PAUSE_MS } from './product-search.svelte';
import { productFixture } from './product.fixture';
import { ScanQueue } from './scan-queue';

const RICE_CODE = '7701234567890';
const SUGAR_CODE = '7702345678901';
const rice = productFixture('rice', 'Arroz', RICE_CODE);
const sugar = productFixture('sugar', 'Azúcar', SUGAR_CODE);
const oil = productFixture('oil', 'Aceite', null);

/** The till's search field over a catalogue whose barcode lookups answer when the test says. */
function till() {
	const held: (() => void)[] = [];
	const asked: string[] = [];
	const port = {
		productByBarcode: (code: string) =>
			new Promise<ProductDto | null>((resolve) => {
				asked.push(code);
				held.push(() => resolve([rice, sugar].find((candidate) => candidate.barcodes.includes(code)) ?? null));
			}),
		products: async ({ text }: { text: string }) => {
			const items = [rice, sugar, oil].filter((candidate) => candidate.name.toLowerCase().includes(text.toLowerCase()));
			return { items, total: items.length };
		}
	} as unknown as CatalogPort;
	const picked: string[] = [];
	const actions = { charge: vi.fn(), showError: vi.fn(), selectQuery: vi.fn() };
	const scans = new ScanQueue({
		lookUp: (code) => port.productByBarcode(code),
		pick: (found) => picked.push(found.id),
		showError: actions.showError,
		mustWait: () => false
	});
	const search = new ProductSearch(new CatalogStore(port), scans, actions);
	const type = (text: string) => {
		search.query = text;
		search.changed();
	};
	// Each lookup is asked only once the one before it is handled.
	const answerLookups = async () => {
		for (let round = 0; round < 5; round++) {
			held.shift()?.();
			for (let turn = 0; turn < 10; turn++) await Promise.resolve();
		}
	};
	return { search, scans, type, answerLookups, picked, actions, asked };
}

describe('ProductSearch', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('takes a code out of the field as its Enter comes, so a code scanned right behind it is not joined to it', async () => {
		const { search, scans, type, answerLookups, picked } = till();
		type(RICE_CODE);
		void search.enter();
		expect(search.query).toBe('');
		type(SUGAR_CODE);
		void search.enter();
		expect(search.query).toBe('');
		await answerLookups();
		await scans.settled();
		expect(picked).toEqual(['rice', 'sugar']);
	});

	it('Enter on the emptied field charges and adds nothing again', async () => {
		const { search, type, answerLookups, picked, actions } = till();
		type(RICE_CODE);
		void search.enter();
		void search.enter();
		expect(actions.charge).toHaveBeenCalledTimes(1);
		await answerLookups();
		expect(picked).toEqual(['rice']);
	});

	it('a code that names nothing comes back selected, when nothing was typed since', async () => {
		const { search, type, answerLookups, actions } = till();
		type('999000');
		void search.enter();
		await answerLookups();
		expect(actions.showError).toHaveBeenCalledWith('No se encontró «999000» en el catálogo.');
		expect(search.query).toBe('999000');
		expect(actions.selectQuery).toHaveBeenCalledTimes(1);
	});

	it.each([
		{ name: 'is in the field', typed: ['77'], field: '77' },
		{ name: 'was typed and erased', typed: ['7', ''], field: '' }
	])('a code that names nothing stays out when what was typed since $name', async ({ typed, field }) => {
		const { search, type, answerLookups, actions } = till();
		type('999000');
		void search.enter();
		for (const text of typed) type(text);
		await answerLookups();
		expect(actions.showError).toHaveBeenCalledWith('No se encontró «999000» en el catálogo.');
		expect(search.query).toBe(field);
		expect(actions.selectQuery).not.toHaveBeenCalled();
	});

	it('falls back on the result highlighted when Enter came, not on what the list shows later', async () => {
		const { search, type, answerLookups, picked } = till();
		type('a');
		await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS);
		expect(search.results.map((found) => found.id)).toEqual(['rice', 'sugar', 'oil']);
		search.move(1);
		void search.enter();
		expect(search.results).toEqual([]);
		await answerLookups();
		expect(picked).toEqual(['sugar']);
	});

	it('a name typed and Enter before its search has answered pick the first product the search finds', async () => {
		const { search, scans, type, answerLookups, picked, actions } = till();
		type('acei');
		void search.enter();
		await answerLookups();
		await scans.settled();
		expect(picked).toEqual(['oil']);
		expect(actions.showError).not.toHaveBeenCalled();
	});

	it('a code scanned behind a name typed in the field is looked up as itself, and the name is dropped', async () => {
		const { search, scans, type, answerLookups, picked } = till();
		type('arr');
		await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS);
		expect(search.results.map((found) => found.id)).toEqual(['rice']);
		void search.scanned([SUGAR_CODE], SUGAR_CODE);
		expect(search.query).toBe('');
		expect(search.results).toEqual([]);
		await answerLookups();
		await scans.settled();
		expect(picked).toEqual(['sugar']);
	});

	it.each([
		{ name: 'never a product by its name', readings: ['arroz'], code: 'arroz', picked: [], told: ['No se encontró «arroz» en el catálogo.'], field: 'arroz' },
		{ name: 'never a product by a part of its barcode', readings: ['77012345'], code: '77012345', picked: [], told: ['No se encontró «77012345» en el catálogo.'], field: '77012345' },
		{ name: 'the product of a later reading once the first names none', readings: [`9${RICE_CODE}`, SUGAR_CODE, RICE_CODE], code: `9${RICE_CODE}`, picked: ['sugar'], told: [], field: '' }
	])('a scanned code picks $name', async ({ readings, code, picked: expected, told, field }) => {
		const { search, scans, type, answerLookups, picked, actions } = till();
		type(code);
		void search.scanned(readings, code);
		await answerLookups();
		await scans.settled();
		expect(picked).toEqual(expected);
		expect(actions.showError.mock.calls).toEqual(told.map((message) => [message]));
		expect(search.query).toBe(field);
	});

	it("a person's Enter after keys partly at a scanner's pace looks up their readings, then the text, then the name", async () => {
		const { search, scans, type, answerLookups, picked, actions, asked } = till();
		type('arroz');
		void search.enter(['9arroz', 'arroz']);
		await answerLookups();
		await scans.settled();
		expect(asked).toEqual(['9arroz', 'arroz']);
		expect(picked).toEqual(['rice']);
		expect(actions.showError).not.toHaveBeenCalled();
	});
});
