import { describe, expect, it } from 'vitest';
import { ScannerPace, type KeyPress, type PaceVerdict } from './scanner-pace';

/** Key presses of `keys` ('Enter' and other names, or single characters), `gaps[i]` ms after the one before. */
function pressesOf(keys: string[], gaps: number[], extra: Partial<KeyPress> = {}): KeyPress[] {
	let at = 1000;
	return keys.map((key, index) => {
		at += gaps[index % gaps.length] ?? 0;
		return { key, timeStamp: at, repeat: false, ctrlKey: false, altKey: false, metaKey: false, ...extra };
	});
}

const judged = (presses: KeyPress[]) => {
	const pace = new ScannerPace();
	return presses.map((press) => pace.press(press));
};

const last = (verdicts: PaceVerdict[]) => verdicts.at(-1);
const code = [...'7701234567890'];

/** The gaps of `keys` typed 4 ms a key, but for one hold-up of `holdUpMs` before the key at `at`. */
const heldUpAt = (keys: string[], at: number, holdUpMs: number) => keys.map((_, index) => (index === at ? holdUpMs : 4));
const scanned = [...code, 'Enter'];

describe('ScannerPace', () => {
	it.each([
		{ name: 'a scanner a few ms a key', keys: scanned, gaps: [4], verdict: { kind: 'scan', code: '7701234567890', runs: 1 } },
		{ name: 'a slow scanner at the limit', keys: scanned, gaps: [50], verdict: { kind: 'scan', code: '7701234567890', runs: 1 } },
		{ name: 'the shortest code', keys: [...'1234', 'Enter'], gaps: [3], verdict: { kind: 'scan', code: '1234', runs: 1 } },
		{ name: 'a code with capitals after Shift', keys: ['Shift', 'A', 'Shift', 'B', '1', '2', 'Enter'], gaps: [2], verdict: { kind: 'scan', code: 'AB12', runs: 1 } },
		// A busy machine holds a scan up once; the keys before the hold-up may be a person's when they are few.
		...[60, 100, 150, 200, 400, 500].flatMap((holdUpMs) => [
			{ name: `a hold-up of ${holdUpMs} ms after the first key`, keys: scanned, gaps: heldUpAt(scanned, 1, holdUpMs), verdict: { kind: 'scan', code: '7701234567890', runs: 2, alone: '701234567890' } },
			{ name: `a hold-up of ${holdUpMs} ms after the third key`, keys: scanned, gaps: heldUpAt(scanned, 3, holdUpMs), verdict: { kind: 'scan', code: '7701234567890', runs: 2, alone: '1234567890' } },
			{ name: `a hold-up of ${holdUpMs} ms inside the code`, keys: scanned, gaps: heldUpAt(scanned, 6, holdUpMs), verdict: { kind: 'scan', code: '7701234567890', runs: 2 } }
		]),
		// Its Enter may come later still, the code whole.
		...[60, 150, 200, 400, 800, 1000].map((holdUpMs) => ({ name: `an Enter ${holdUpMs} ms late`, keys: scanned, gaps: heldUpAt(scanned, 13, holdUpMs), verdict: { kind: 'scan', code: '7701234567890', runs: 1 } })),
		{ name: 'a hold-up after the first key and an Enter 800 ms late', keys: scanned, gaps: scanned.map((_, index) => (index === 1 ? 300 : index === 13 ? 800 : 4)), verdict: { kind: 'scan', code: '7701234567890', runs: 2, alone: '701234567890' } },
		{ name: 'a hold-up of 500 ms whose stamps were coarsened', keys: scanned, gaps: heldUpAt(scanned, 6, 500.1), verdict: { kind: 'scan', code: '7701234567890', runs: 2 } },
		{ name: 'a hold-up near the end, after most of the code', keys: scanned, gaps: heldUpAt(scanned, 11, 100), verdict: { kind: 'scan', code: '7701234567890', runs: 2 } },
		{ name: 'a hold-up over the limit inside the code', keys: scanned, gaps: heldUpAt(scanned, 6, 501), verdict: { kind: 'scan', code: '4567890', runs: 1 } },
		{ name: 'an Enter over the limit', keys: scanned, gaps: heldUpAt(scanned, 13, 1001), verdict: { kind: 'other' } },
		{ name: 'two hold-ups, where only the runs beside the second join', keys: [...'77', ...'01234', ...'567890', 'Enter'], gaps: [4, 4, 100, 4, 4, 4, 4, 100, 4, 4, 4, 4, 4, 4], verdict: { kind: 'scan', code: '01234567890', runs: 2 } },
		{ name: 'a key a person typed right before a scan', keys: ['2', ...scanned], gaps: heldUpAt(['2', ...scanned], 1, 120), verdict: { kind: 'scan', code: '27701234567890', runs: 2, alone: '7701234567890' } },
		{ name: 'a person at 80 ms a key', keys: [...'25000', 'Enter'], gaps: [80], verdict: { kind: 'other' } },
		{ name: 'a person at 120 ms a key', keys: [...'0,5', 'Enter'], gaps: [120], verdict: { kind: 'other' } },
		{ name: 'a person at 200 ms a key', keys: [...'25000', 'Enter'], gaps: [200], verdict: { kind: 'other' } },
		{ name: 'three keys close together', keys: [...'500', 'Enter'], gaps: [5], verdict: { kind: 'other' } },
		{ name: 'a key and three keys close together', keys: [...'2500', 'Enter'], gaps: [4, 100, 5, 5, 5], verdict: { kind: 'other' } },
		{ name: 'two and two keys close together', keys: [...'5000', 'Enter'], gaps: [4, 5, 100, 5, 5], verdict: { kind: 'other' } },
		{ name: 'three keys close together and a pause', keys: [...'500', 'Enter'], gaps: [4, 5, 5, 100], verdict: { kind: 'other' } },
		{ name: 'a key and three keys close together, and a late Enter', keys: [...'5000', 'Enter'], gaps: [4, 120, 5, 5, 300], verdict: { kind: 'other' } },
		{ name: 'a person at 120 ms a key and an Enter 800 ms later', keys: [...'0,5', 'Enter'], gaps: [120, 120, 120, 800], verdict: { kind: 'other' } },
		{ name: 'a key a person typed 300 ms before a scan', keys: ['2', ...scanned], gaps: heldUpAt(['2', ...scanned], 1, 300), verdict: { kind: 'scan', code: '27701234567890', runs: 2, alone: '7701234567890' } },
		{ name: 'a person\'s keys and a scan 501 ms after the last', keys: ['2', ...scanned], gaps: heldUpAt(['2', ...scanned], 1, 501), verdict: { kind: 'scan', code: '7701234567890', runs: 1 } }
	])('Enter after $name', ({ keys, gaps, verdict }) => {
		expect(last(judged(pressesOf([...keys], [...gaps])))).toEqual(verdict);
	});

	it('takes only the quick run before Enter as the code, after what a person typed', () => {
		// 5 and 0 typed by hand, then the scanner.
		const presses = [...pressesOf(['5', '0'], [150]), ...pressesOf([...code, 'Enter'], [3]).map((press) => ({ ...press, timeStamp: press.timeStamp + 1000 }))];
		expect(last(judged(presses))).toEqual({ kind: 'scan', code: '7701234567890', runs: 1 });
	});

	it('tells where each quick run starts, and whether it may join the one before', () => {
		const verdicts = judged(pressesOf([...'12', ...'345', '6'], [200, 3, 500, 3, 3, 501]));
		expect(verdicts).toEqual(
			[
				[true, false],
				[false, false],
				[true, true],
				[false, false],
				[false, false],
				[true, false]
			].map(([first, afterHoldUp]) => ({ kind: 'character', first, afterHoldUp }))
		);
	});

	it.each([
		{ name: 'a held key', extra: { repeat: true } },
		{ name: 'Control', extra: { ctrlKey: true } },
		{ name: 'Alt', extra: { altKey: true } }
	])('a key with $name is no part of a code and ends the run', ({ extra }) => {
		const presses = pressesOf([...'770123', 'x', ...'89', 'Enter'], [3]);
		const verdicts = judged(presses.map((press, index) => (index === 6 ? { ...press, ...extra } : press)));
		expect(verdicts[6]).toEqual({ kind: 'other' });
		// Without the break, 77012389 would be a scan.
		expect(last(verdicts)).toEqual({ kind: 'other' });
	});

	it('a key such as Tab or Backspace ends the run', () => {
		expect(last(judged(pressesOf([...'7701', 'Tab', ...'234', 'Enter'], [3])))).toEqual({ kind: 'other' });
	});

	it('a press of the pointer ends the run: keys before it are no part of a code after it', () => {
		// A customer's name typed 5 ms a key, a click on the customer, and the scanner at once.
		const name = pressesOf([...'Luis'], [5]);
		const scan = pressesOf(scanned, [4]).map((press) => ({ ...press, timeStamp: press.timeStamp + 20 }));
		const pace = new ScannerPace();
		for (const press of name) pace.press(press);
		pace.interrupt();
		expect(scan.map((press) => pace.press(press)).at(-1)).toEqual({ kind: 'scan', code: '7701234567890', runs: 1 });
		// Nor does an Enter right after a press end the run before it.
		const typed = pressesOf([...'7701', 'Enter'], [4]).map((press) => ({ ...press, timeStamp: press.timeStamp + 200 }));
		const verdicts = typed.map((press) => {
			if (press.key === 'Enter') pace.interrupt();
			return pace.press(press);
		});
		expect(last(verdicts)).toEqual({ kind: 'other' });
	});

	it('forgets a scan once it is told: a second Enter right after it is a plain Enter', () => {
		const verdicts = judged(pressesOf([...code, 'Enter', 'Enter'], [3]));
		expect(verdicts.slice(-2)).toEqual([{ kind: 'scan', code: '7701234567890', runs: 1 }, { kind: 'other' }]);
	});
});
