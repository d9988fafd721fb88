import { describe, expect, it } from 'vitest';
import type { ProductDto } from '$lib/api/types';
import { productFixture } from './product.fixture';
import { ScanQueue, type Scan, type ScanQueueActions } from './scan-queue';

const rice = productFixture('rice', 'Arroz', '7701');
const sugar = productFixture('sugar', 'Azúcar', '7702');
const oil = productFixture('oil', 'Aceite', '7703');

/** A catalogue whose lookups answer only when the test lets them, in any order. */
function heldCatalog(products: ProductDto[]) {
	const waiting = new Map<string, () => void>();
	const lookUp = (code: string) =>
		new Promise<ProductDto | null>((resolve) => {
			waiting.set(code, () => resolve(products.find((candidate) => candidate.barcodes.includes(code)) ?? null));
		});
	return {
		lookUp,
		answer(code: string) {
			waiting.get(code)?.();
			waiting.delete(code);
		},
		asked: () => [...waiting.keys()]
	};
}

function queueWith(actions: Partial<ScanQueueActions>) {
	const picked: string[] = [];
	const errors: string[] = [];
	const queue = new ScanQueue({
		lookUp: async () => null,
		pick: (found) => picked.push(found.id),
		showError: (message) => errors.push(message),
		mustWait: () => false,
		...actions
	});
	return { queue, picked, errors };
}

/** A code scanned as it comes, read as itself. */
const scanOf = (scanned: string, more: Partial<Scan> = {}): Scan => ({ readings: [{ code: scanned }], code: scanned, ...more });

const turns = async (count = 5) => {
	for (let turn = 0; turn < count; turn++) await Promise.resolve();
};

describe('ScanQueue', () => {
	it('looks codes up one at a time and picks them in the order they came', async () => {
		const catalog = heldCatalog([rice, sugar]);
		const { queue, picked } = queueWith({ lookUp: catalog.lookUp });
		const handled = [queue.add(scanOf('7701')), queue.add(scanOf('7702')), queue.add(scanOf('7701'))];
		await turns();
		expect(catalog.asked()).toEqual(['7701']);
		catalog.answer('7701');
		await turns();
		catalog.answer('7702');
		await turns();
		catalog.answer('7701');
		await Promise.all(handled);
		expect(picked).toEqual(['rice', 'sugar', 'rice']);
	});

	it('tells a code that names nothing, calls it back, and goes on with the next', async () => {
		const missed: string[] = [];
		const { queue, picked, errors } = queueWith({ lookUp: async (code) => (code === '7702' ? sugar : null) });
		void queue.add(scanOf('9999', { onMissed: () => void missed.push('9999') }));
		void queue.add(scanOf('7702', { onMissed: () => void missed.push('7702') }));
		await queue.settled();
		expect(errors).toEqual(['No se encontró «9999» en el catálogo.']);
		expect(missed).toEqual(['9999']);
		expect(picked).toEqual(['sugar']);
	});

	it('picks the fallback when no barcode matches, without a notice', async () => {
		const { queue, picked, errors } = queueWith({});
		await queue.add(scanOf('aceite', { fallback: async () => oil }));
		expect(picked).toEqual(['oil']);
		expect(errors).toEqual([]);
	});

	it('tells a code whose fallback finds nothing as not found', async () => {
		const missed: string[] = [];
		const { queue, picked, errors } = queueWith({});
		await queue.add(scanOf('zzz', { fallback: async () => undefined, onMissed: () => void missed.push('zzz') }));
		expect(picked).toEqual([]);
		expect(errors).toEqual(['No se encontró «zzz» en el catálogo.']);
		expect(missed).toEqual(['zzz']);
	});

	it('a failed lookup shows its text, calls the code back and does not stop the queue', async () => {
		const missed: string[] = [];
		const { queue, picked, errors } = queueWith({
			lookUp: (code) =>
				code === '7701' ? Promise.reject({ code: 'internal', message: 'Sin conexión.' }) : Promise.resolve(sugar)
		});
		void queue.add(scanOf('7701', { fallback: async () => oil, onMissed: () => void missed.push('7701') }));
		await queue.add(scanOf('7702'));
		expect(errors).toEqual(['Sin conexión.']);
		expect(missed).toEqual(['7701']);
		expect(picked).toEqual(['sugar']);
	});

	it('a found product waits while the page says so, and the codes behind it wait too', async () => {
		let open = true;
		const { queue, picked } = queueWith({ lookUp: async (code) => (code === '7701' ? rice : sugar), mustWait: () => open });
		void queue.add(scanOf('7701'));
		void queue.add(scanOf('7702'));
		let settled = false;
		void queue.settled().then(() => (settled = true));
		await turns(20);
		queue.recheck();
		await turns(20);
		expect(picked).toEqual([]);
		expect(settled).toBe(false);

		open = false;
		queue.recheck();
		await queue.settled();
		expect(picked).toEqual(['rice', 'sugar']);
	});

	it('a product that waits holds up the picks behind it but not their lookups', async () => {
		let open = true;
		const missed: string[] = [];
		const { queue, picked, errors } = queueWith({
			lookUp: async (code) => [rice, sugar].find((candidate) => candidate.barcodes.includes(code)) ?? null,
			mustWait: () => open
		});
		void queue.add(scanOf('7701'));
		void queue.add(scanOf('9999', { onMissed: () => void missed.push('9999') }));
		void queue.add(scanOf('7702'));
		await turns(20);
		expect(errors).toEqual(['No se encontró «9999» en el catálogo.']);
		expect(missed).toEqual(['9999']);
		expect(picked).toEqual([]);

		open = false;
		queue.recheck();
		await queue.settled();
		expect(picked).toEqual(['rice', 'sugar']);
	});

	it.each([
		{ name: 'the first reading that names a product', readings: ['9999', '9998', '7702', '7701'], code: '9999', picked: ['sugar'], steps: ['9999', '9998', '7702', 'found 7702'], told: [] },
		{ name: 'nothing, and names the code', readings: ['27709999', '7709999'], code: '27709999', picked: [], steps: ['27709999', '7709999', 'missed'], told: ['No se encontró «27709999» en el catálogo.'] },
		{ name: "nothing, and tells nothing of a person's keys", readings: ['5000'], code: undefined, picked: [], steps: ['5000', 'missed'], told: [] }
	])('the keys of one Enter read more than one way pick $name', async ({ readings, code, picked: expected, steps: expectedSteps, told }) => {
		const steps: string[] = [];
		const { queue, picked, errors } = queueWith({
			lookUp: async (asked) => {
				steps.push(asked);
				return [rice, sugar].find((candidate) => candidate.barcodes.includes(asked)) ?? null;
			}
		});
		await queue.add({
			readings: readings.map((reading) => ({ code: reading, onFound: () => steps.push(`found ${reading}`) })),
			code,
			onMissed: () => void steps.push('missed')
		});
		expect(steps).toEqual(expectedSteps);
		expect(picked).toEqual(expected);
		expect(errors).toEqual(told);
	});

	// A scan held up after its first keys: they may have been a person's, who is told to type them again.
	it.each([
		{ name: 'a code that names nothing', code: '27709999999999', lookUp: async () => null, told: 'No se encontró «27709999999999» en el catálogo. Se quitó lo que escribiste justo antes en «Cantidad»; escríbelo de nuevo.', failed: false },
		{ name: 'a failed lookup', code: '27709999999999', lookUp: () => Promise.reject({ code: 'internal', message: 'Sin conexión.' }), told: 'Sin conexión. Se quitó lo que escribiste justo antes en «Cantidad»; escríbelo de nuevo.', failed: true },
		{ name: "a failed lookup of a person's keys", code: undefined, lookUp: () => Promise.reject({ code: 'internal', message: 'Sin conexión.' }), told: 'Sin conexión. Se quitó lo que escribiste justo antes en «Cantidad»; escríbelo de nuevo.', failed: true }
	])('$name tells what the scan took from the cashier, and says whether the lookup failed', async ({ code, lookUp, told, failed }) => {
		const { queue, errors } = queueWith({ lookUp });
		const missed: boolean[] = [];
		await queue.add({
			readings: [{ code: '27709999999999' }, { code: '7709999999999' }],
			code,
			onMissed: (failure) => {
				missed.push(failure);
				return 'Se quitó lo que escribiste justo antes en «Cantidad»; escríbelo de nuevo.';
			}
		});
		expect(errors).toEqual([told]);
		expect(missed).toEqual([failed]);
	});

	it('settled waits for codes added while it waits', async () => {
		const catalog = heldCatalog([rice, sugar]);
		const { queue, picked } = queueWith({ lookUp: catalog.lookUp });
		void queue.add(scanOf('7701'));
		let settled = false;
		void queue.settled().then(() => (settled = true));
		void queue.add(scanOf('7702'));
		await turns();
		catalog.answer('7701');
		await turns(20);
		expect(settled).toBe(false);
		catalog.answer('7702');
		await turns(20);
		expect(settled).toBe(true);
		expect(picked).toEqual(['rice', 'sugar']);
	});
});
