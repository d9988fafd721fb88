import { describe, expect, it } from 'vitest';
import { CarriedKeys, enterOutcome, judgeEnter, type CatalogAnswer, type KeyPress, type TypedKey } from './scanner-pace';

/**
 * A run of keys: its text, the gap before its first key (after the run before, or after the start), the
 * gap between its keys (a scanner's 4 ms unless given) and the field its text went into.
 */
type Run = [text: string, gapBeforeMs: number, keyGapMs?: number, field?: string];

/** The keys of `runs`, and when their Enter comes: `enterMs` after the last key. */
function typed(runs: Run[], enterMs = 4): { keys: TypedKey<string>[]; enterAt: number } {
	let at = 10_000;
	const keys = runs.flatMap(([text, gapBeforeMs, keyGapMs = 4, field = 'field']) =>
		[...text].map((key, index) => {
			at += index === 0 ? gapBeforeMs : keyGapMs;
			return { key, timeStamp: at, fields: [field] };
		})
	);
	return { keys, enterAt: at + enterMs };
}

const EAN = '7701234567890';
const scan = (code: string, gapBeforeMs = 0, field?: string): Run => [code, gapBeforeMs, 4, field];
const person = (text: string, gapBeforeMs = 0, field?: string): Run => [text, gapBeforeMs, 120, field];
/** `text` typed 120 ms a key but for its keys `first` and `first + 1` (from 1), pressed together 40 ms apart. */
const personWithQuickPair = (text: string, first: number): Run[] => [
	[text.slice(0, first - 1), 0, 120],
	[text.slice(first - 1, first + 1), first === 1 ? 0 : 120, 40],
	[text.slice(first + 1), 120, 120]
].filter(([keys]) => keys !== '') as Run[];

/** Keys and their Enter, and the readings asked in order (or a plain Enter), with what the pace alone says. */
interface JudgedCase {
	name: string;
	runs: Run[];
	enterMs?: number;
	readings: string[] | 'plain';
	unnamed?: 'person' | { code: string; from: number; askAgainTo?: number };
}

// Every reading is looked up only when it holds four keys or more.
describe('judgeEnter: the readings of the keys an Enter carries, in the order they are asked', () => {
	it.each<JudgedCase>([
		// A scan as it comes, and held up by a busy machine.
		{ name: 'a scan at a scanner\'s pace', runs: [scan(EAN)], readings: [EAN], unnamed: { code: EAN, from: 0 } },
		{ name: 'a six-key code split 3+3 by 80 ms', runs: [scan('204'), scan('060', 80)], readings: ['204060'], unnamed: 'person' },
		{ name: 'a six-key code split 3+3 by 150 ms', runs: [scan('204'), scan('060', 150)], readings: ['204060'], unnamed: 'person' },
		{ name: 'a five-key code split 2+3 by 80 ms', runs: [scan('20'), scan('406', 80)], readings: ['20406'], unnamed: 'person' },
		{ name: 'a code held up after its first key and its fourth', runs: [scan('7'), scan('701', 300), scan('002', 90)], readings: ['7701002', '701002'], unnamed: 'person' },
		{ name: 'a code held up after its first key and its sixth', runs: [scan('7'), scan('70123', 200), scan('4567890', 80)], readings: [EAN, '701234567890'], unnamed: { code: '701234567890', from: 1 } },
		{ name: 'a code held up 700 ms after its first key', runs: [scan('7'), scan('701234567890', 700)], readings: ['701234567890', EAN], unnamed: { code: '701234567890', from: 1 } },
		{ name: 'a code held up 700 ms after its fourth key', runs: [scan('7701'), scan('234567890', 700)], readings: ['234567890', EAN], unnamed: { code: '234567890', from: 4 } },
		{ name: 'a code held up 700 ms after its sixth key', runs: [scan('770123'), scan('4567890', 700)], readings: ['4567890', EAN], unnamed: { code: '4567890', from: 6 } },
		{ name: 'a code held up 500 ms after its fourth key', runs: [scan('7701'), scan('234567890', 500)], readings: [EAN], unnamed: { code: EAN, from: 0 } },
		{ name: 'a four-key code at a scanner\'s pace', runs: [scan('5000')], readings: ['5000'], unnamed: { code: '5000', from: 0 } },
		{ name: 'a code whose Enter comes 1.5 s late', runs: [scan(EAN)], enterMs: 1500, readings: [EAN], unnamed: { code: EAN, from: 0 } },
		{ name: 'a code whose Enter comes 2 s late', runs: [scan(EAN)], enterMs: 2000, readings: [EAN], unnamed: { code: EAN, from: 0 } },
		{ name: 'a code whose Enter comes 2.5 s late', runs: [scan(EAN)], enterMs: 2500, readings: [EAN], unnamed: 'person' },
		// A person's keys before a scan.
		{ name: 'a "9" typed 0.6 s before a four-key code', runs: [person('9'), scan('1234', 600)], readings: ['1234', '91234'], unnamed: { code: '1234', from: 1 } },
		{ name: 'a "2" typed 300 ms before a scan', runs: [person('2'), scan(EAN, 300)], readings: [`2${EAN}`, EAN], unnamed: { code: `2${EAN}`, from: 0, askAgainTo: 1 } },
		{ name: '50.000 typed 0.6 s before a split code', runs: [person('50000'), scan('204', 600), scan('060', 80)], readings: ['204060', '00204060', '0204060'], unnamed: 'person' },
		{ name: 'a "2" typed 300 ms before a code held up after its first key and its fourth', runs: [person('2'), scan('7', 300), scan('701', 300), scan('002', 90)], readings: ['27701002', '7701002', '701002'], unnamed: 'person' },
		// The pace's own code is read even where no reading would begin.
		{ name: 'two keys close together 200 ms before a scan held up after its second key', runs: [['12', 0, 5], scan('77', 200), scan('01234567890', 100)], readings: [`12${EAN}`, EAN], unnamed: { code: EAN, from: 2, askAgainTo: 4 } },
		{ name: 'a name typed and a scan 100 ms after it', runs: [person('arroz'), scan(EAN, 100)], readings: [`arroz${EAN}`, `rroz${EAN}`, `roz${EAN}`, `oz${EAN}`, `z${EAN}`, EAN], unnamed: { code: `z${EAN}`, from: 4, askAgainTo: 5 } },
		// A person's keys alone.
		{ name: 'a "5" and a keypad\'s "000"', runs: [person('5'), ['000', 120, 5]], readings: ['5000'], unnamed: 'person' },
		{ name: 'a "5" and a keypad\'s "000", and Enter 300 ms later', runs: [person('5'), ['000', 120, 5]], enterMs: 300, readings: ['5000'], unnamed: 'person' },
		{ name: 'two and two keys close together', runs: [['50', 0, 5], ['00', 100, 5]], readings: ['5000'], unnamed: 'person' },
		{ name: '"50000" typed 120 ms a key', runs: [person('50000')], readings: 'plain' },
		// A person's keys with a keypad's "000" or "00", or one pair pressed together, give no reading.
		...['15', '12', '11'].map((typedFirst): JudgedCase => ({ name: `"${typedFirst}" and a keypad's "000"`, runs: [[typedFirst, 0, 150], ['000', 150, 5]], readings: 'plain' })),
		{ name: '"120" and a keypad\'s "00"', runs: [['120', 0, 150], ['00', 150, 5]], readings: 'plain' },
		...[1, 2, 3, 4].map((first): JudgedCase => ({ name: `"15000" with its keys ${first} and ${first + 1} pressed together`, runs: personWithQuickPair('15000', first), readings: 'plain' })),
		{ name: 'a document number with one pair pressed together', runs: personWithQuickPair('1020304050', 7), readings: 'plain' },
		{ name: '"50000" typed 60 ms a key', runs: [['50000', 0, 60]], readings: 'plain' },
		{ name: '"0,5" typed 120 ms a key', runs: [person('0,5')], readings: 'plain' },
		{ name: 'a name typed 120 ms a key', runs: [person('arroz')], readings: 'plain' },
		{ name: 'three keys close together', runs: [['500', 0, 5]], readings: 'plain' },
		// Where a person's keys are a scan's, the catalogue still decides.
		{ name: 'a "1", a pause of 0.6 s, a "5" and a keypad\'s "000"', runs: [person('1'), person('5', 600), ['000', 150, 5]], readings: ['5000'], unnamed: 'person' },
		{ name: '"15000" with two pairs pressed together among its last four keys', runs: [person('1'), ['50', 120, 40], ['00', 120, 40]], readings: ['5000'], unnamed: 'person' },
		// Scans held up as often as their keys came quick are a person's keys.
		{ name: 'a four-key code held up twice', runs: [scan('7'), scan('70', 100), scan('1', 100)], readings: 'plain' },
		{ name: 'a six-key code held up three times', runs: [scan('20'), scan('4', 80), scan('06', 80), scan('0', 80)], readings: 'plain' },
		{ name: 'a four-key code held up after its first key 300 ms after a person\'s key', runs: [person('2'), scan('1', 300), scan('234', 100)], readings: 'plain' }
	])('$name', ({ runs, enterMs, readings, unnamed }) => {
		const { keys, enterAt } = typed(runs, enterMs);
		const judged = judgeEnter(keys, enterAt);
		if (readings === 'plain') {
			expect(judged).toEqual({ kind: readings });
			return;
		}
		expect(judged).toEqual({
			kind: 'held',
			readings: readings.map((code) => ({ code, from: keys.length - code.length })),
			unnamed: unnamed === 'person' ? { kind: 'person' } : { kind: 'scan', ...unnamed }
		});
	});
});

describe('enterOutcome: what a held Enter adds, tells and leaves in each field once the catalogue answered', () => {
	/** The shop's codes: a six-key and a five-key code of its own, and a code a "9" before a short one makes. */
	const CATALOGUE = new Set([EAN, '7701002', '204060', '20406', '1234', '91234', '5000']);
	/** The first reading the catalogue names, as the queue asks them. */
	const answerOf = (codes: string[], catalogue: Set<string> | 'failed'): CatalogAnswer => {
		if (catalogue === 'failed') return { kind: 'failed' };
		const reading = codes.findIndex((code) => catalogue.has(code));
		return reading < 0 ? { kind: 'none' } : { kind: 'named', reading };
	};
	const UNKNOWN = '7709999999999';
	const cash = (run: Run): Run => [run[0], run[1], run[2], 'cash'];

	it.each([
		// Scans that a busy machine split, in "Cobrar" and "Cantidad": the product, nothing charged or weighed.
		{ name: 'a six-key code split 3+3 by 80 ms', runs: [scan('204'), scan('060', 80)], added: '204060', kept: { field: '' } },
		{ name: 'a six-key code split 3+3 by 150 ms after 50.000 typed 0.6 s before', runs: [cash(person('50000')), cash(scan('204', 600)), cash(scan('060', 150))], added: '204060', kept: { cash: '50000' } },
		{ name: 'a five-key code split 2+3 by 80 ms', runs: [scan('20'), scan('406', 80)], added: '20406', kept: { field: '' } },
		{ name: 'a code held up after its first key and its fourth', runs: [scan('7'), scan('701', 300), scan('002', 90)], added: '7701002', kept: { field: '' } },
		{ name: 'a code held up after its first key and its sixth', runs: [scan('7'), scan('70123', 200), scan('4567890', 80)], added: EAN, kept: { field: '' } },
		{ name: 'a code held up 700 ms after its fourth key', runs: [scan('7701'), scan('234567890', 700)], added: EAN, kept: { field: '' } },
		{ name: 'a code whose Enter comes 1.5 s late', runs: [scan(EAN)], enterMs: 1500, added: EAN, kept: { field: '' } },
		{ name: 'a code whose Enter comes 5 s late', runs: [scan(EAN)], enterMs: 5000, added: EAN, kept: { field: '' } },
		// A person's keys before a scan stay, unless they and the code make another product's code.
		{ name: 'a "2" typed in "Cantidad" 300 ms before a scan', runs: [person('2'), scan(EAN, 300)], added: EAN, kept: { field: '2' } },
		{ name: 'a "9" typed 0.6 s before a four-key code', runs: [person('9'), scan('1234', 600)], added: '1234', kept: { field: '9' } },
		{ name: 'a "9" typed 300 ms before a four-key code they make another of', runs: [person('9'), scan('1234', 300)], added: '91234', kept: { field: '' } },
		{ name: 'a "2" typed 300 ms before a code held up after its first key and its fourth', runs: [person('2'), scan('7', 300), scan('701', 300), scan('002', 90)], added: '7701002', kept: { field: '2' } },
		{ name: 'two keys close together 200 ms before a scan held up after its second key', runs: [['12', 0, 5], scan('77', 200), scan('01234567890', 100)], added: EAN, kept: { field: '12' } },
		{ name: 'a scan that begins in one field and ends in another', runs: [['77012', 0, 4, 'search'], ['34567890', 4, 4, 'weight']], added: EAN, kept: { search: '', weight: '' } },
		// Codes the catalogue lacks: nothing of the code stays, and it is named whole.
		{ name: 'an unknown code', runs: [scan(UNKNOWN)], notFound: UNKNOWN, kept: { field: '' } },
		{ name: 'an unknown code whose Enter comes 1.5 s late', runs: [scan(UNKNOWN)], enterMs: 1500, notFound: UNKNOWN, kept: { field: '' } },
		{ name: 'an unknown code held up after its third key', runs: [cash(person('50000')), cash(scan('770', 600)), cash(scan('9999999999', 100))], notFound: UNKNOWN, kept: { cash: '50000' }, askedAgain: ['cash'] },
		{ name: 'a "2" typed 300 ms before an unknown code', runs: [person('2'), scan(UNKNOWN, 300)], notFound: `2${UNKNOWN}`, kept: { field: '' }, askedAgain: ['field'] },
		{ name: 'an unknown code held up 700 ms after its fourth key', runs: [scan('7709'), scan('999999999', 700)], notFound: '999999999', kept: { field: '7709' } },
		{ name: 'an unknown code held up twice', runs: [scan('770'), scan('9999', 100), scan('999999', 100)], notFound: '9999999999', kept: { field: '770' } },
		// A person's keys: they stay, and their Enter acts.
		{ name: 'a "5" and a keypad\'s "000" that name nothing', runs: [person('5'), ['000', 120, 5]], catalogue: new Set<string>(), enterActs: true, kept: { field: '5000' } },
		{ name: 'an unknown code whose Enter comes 2.5 s late', runs: [scan(UNKNOWN)], enterMs: 2500, enterActs: true, kept: { field: UNKNOWN } },
		{ name: 'an unknown code split 3+3', runs: [scan('770'), scan('999', 80)], enterActs: true, kept: { field: '770999' } },
		{ name: 'an unknown code held up 700 ms before its last three keys', runs: [scan('7709999999'), scan('999', 700)], enterActs: true, kept: { field: UNKNOWN } },
		// An amount that is a product's code, whole or from a key where a scan could begin, is taken as the product.
		{ name: 'a "5" and a keypad\'s "000" that name a product', runs: [person('5'), ['000', 120, 5]], added: '5000', kept: { field: '' } },
		{ name: 'a four-key code at a scanner\'s pace', runs: [scan('5000')], added: '5000', kept: { field: '' } },
		{ name: 'a "1", a pause of 0.6 s, a "5" and a keypad\'s "000"', runs: [person('1'), person('5', 600), ['000', 150, 5]], added: '5000', kept: { field: '1' } },
		{ name: '"15000" with two pairs pressed together among its last four keys', runs: [person('1'), ['50', 120, 40], ['00', 120, 40]], added: '5000', kept: { field: '1' } },
		// A catalogue that cannot answer charges nothing and leaves a person's keys.
		{ name: 'a split code the catalogue could not look up', runs: [scan('204'), scan('060', 80)], catalogue: 'failed' as const, kept: { field: '204060' } },
		{ name: 'a scan the catalogue could not look up', runs: [person('2'), scan(EAN, 300)], catalogue: 'failed' as const, kept: { field: '' }, askedAgain: ['field'] }
	])('$name', ({ runs, enterMs, catalogue = CATALOGUE, added = null, notFound = null, enterActs = false, kept, askedAgain = [] }) => {
		const { keys, enterAt } = typed(runs as Run[], enterMs);
		const judged = judgeEnter(keys, enterAt);
		if (judged.kind !== 'held') throw new Error('the Enter was not held');
		const answer = answerOf(
			judged.readings.map((reading) => reading.code),
			catalogue
		);
		const outcome = enterOutcome(keys, judged, answer);
		expect({ added: outcome.added, notFound: outcome.notFound, enterActs: outcome.enterActs }).toEqual({ added, notFound, enterActs });
		// Each field keeps the text of its keys before the first that leaves it.
		const keptNow = Object.fromEntries(
			outcome.fields.map(({ field, leavesFrom }) => [
				field,
				keys
					.slice(0, leavesFrom ?? keys.length)
					.filter((key) => key.fields.includes(field))
					.map((key) => key.key)
					.join('')
			])
		);
		expect(keptNow).toEqual(kept);
		expect(outcome.fields.filter((field) => field.askedAgain).map((field) => field.field)).toEqual(askedAgain);
	});
});

describe('CarriedKeys: the keys an Enter carries', () => {
	const press = (key: string, timeStamp: number, extra: Partial<KeyPress> = {}): KeyPress => ({ key, timeStamp, repeat: false, ctrlKey: false, altKey: false, metaKey: false, ...extra });
	/** Feeds `presses` and answers the keys the last Enter among them carried. */
	function carriedBy(presses: (KeyPress | 'pointer')[]): string {
		const carried = new CarriedKeys<TypedKey<string>>();
		let taken = '';
		for (const each of presses) {
			if (each === 'pointer') {
				carried.forget();
				continue;
			}
			const kind = carried.press(each, () => ({ key: each.key, timeStamp: each.timeStamp, fields: [] }));
			if (kind === 'enter') taken = carried.take().map((key) => key.key).join('');
		}
		return taken;
	}
	const keysAt = (text: string, from: number, gapMs = 4) => [...text].map((key, index) => press(key, from + index * gapMs));

	it.each([
		{ name: 'a gap of more than 1 s ends them', presses: [...keysAt('50', 0), ...keysAt('1234', 1100), press('Enter', 1200)], carried: '1234' },
		{ name: 'a gap of 1 s does not', presses: [...keysAt('50', 0), ...keysAt('1234', 1004), press('Enter', 1100)], carried: '501234' },
		{ name: 'the gap before the Enter does not count', presses: [...keysAt('1234', 0), press('Enter', 5000)], carried: '1234' },
		{ name: 'a press of the pointer ends them', presses: [...keysAt('Luis', 0), 'pointer' as const, ...keysAt('1234', 20), press('Enter', 40)], carried: '1234' },
		{ name: 'an Enter ends them', presses: [...keysAt('77', 0), press('Enter', 8), ...keysAt('1234', 12), press('Enter', 30)], carried: '1234' },
		{ name: 'Tab ends them', presses: [...keysAt('77', 0), press('Tab', 8), ...keysAt('1234', 12), press('Enter', 30)], carried: '1234' },
		{ name: 'Backspace ends them', presses: [...keysAt('77', 0), press('Backspace', 8), ...keysAt('1234', 12), press('Enter', 30)], carried: '1234' },
		{ name: 'a held key ends them', presses: [...keysAt('77', 0), press('7', 8, { repeat: true }), ...keysAt('1234', 12), press('Enter', 30)], carried: '1234' },
		{ name: 'a key with Control ends them', presses: [...keysAt('77', 0), press('v', 8, { ctrlKey: true }), ...keysAt('1234', 12), press('Enter', 30)], carried: '1234' },
		{ name: 'Shift before a capital does not', presses: [press('Shift', 0), press('A', 2), press('Shift', 4), press('B', 6), ...keysAt('12', 8), press('Enter', 20)], carried: 'AB12' },
		{ name: 'a held Enter is no Enter of a code', presses: [...keysAt('1234', 0), press('Enter', 20, { repeat: true }), press('Enter', 40)], carried: '' }
	])('$name', ({ presses, carried }) => {
		expect(carriedBy(presses)).toBe(carried);
	});
});
