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

describe('ScannerPace', () => {
	it.each([
		{ name: 'a scanner a few ms a key', keys: [...code, 'Enter'], gaps: [4], verdict: { kind: 'scan', code: '7701234567890' } },
		{ name: 'a slow scanner at the limit', keys: [...code, 'Enter'], gaps: [50], verdict: { kind: 'scan', code: '7701234567890' } },
		{ name: 'the shortest code', keys: [...'1234', 'Enter'], gaps: [3], verdict: { kind: 'scan', code: '1234' } },
		{ name: 'a code with capitals after Shift', keys: ['Shift', 'A', 'Shift', 'B', '1', '2', 'Enter'], gaps: [2], verdict: { kind: 'scan', code: 'AB12' } },
		{ name: 'a person at 80 ms a key', keys: [...'25000', 'Enter'], gaps: [80], verdict: { kind: 'other' } },
		{ name: 'a person at 200 ms a key', keys: [...'25000', 'Enter'], gaps: [200], verdict: { kind: 'other' } },
		{ name: 'three keys close together', keys: [...'500', 'Enter'], gaps: [5], verdict: { kind: 'other' } },
		{ name: 'a pause before Enter', keys: [...code, 'Enter'], gaps: [...code.map(() => 4), 120], verdict: { kind: 'other' } },
		{ name: 'a pause inside the code', keys: [...'77012', ...'345', 'Enter'], gaps: [4, 4, 4, 4, 4, 150, 4, 4, 4], verdict: { kind: 'other' } }
	] as const)('Enter after $name', ({ keys, gaps, verdict }) => {
		expect(last(judged(pressesOf([...keys], [...gaps])))).toEqual(verdict);
	});

	it('takes only the quick run before Enter as the code, after what a person typed', () => {
		// 5 and 0 typed by hand, then the scanner.
		const presses = [...pressesOf(['5', '0'], [150]), ...pressesOf([...code, 'Enter'], [3]).map((press) => ({ ...press, timeStamp: press.timeStamp + 1000 }))];
		expect(last(judged(presses))).toEqual({ kind: 'scan', code: '7701234567890' });
	});

	it('tells where each quick run starts', () => {
		const verdicts = judged(pressesOf([...'12', ...'345'], [100, 3, 100, 3, 3]));
		expect(verdicts.map((verdict) => verdict.kind === 'character' && verdict.first)).toEqual([true, false, true, false, false]);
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

	it('forgets a scan once it is told: a second Enter right after it is a plain Enter', () => {
		const verdicts = judged(pressesOf([...code, 'Enter', 'Enter'], [3]));
		expect(verdicts.slice(-2)).toEqual([{ kind: 'scan', code: '7701234567890' }, { kind: 'other' }]);
	});
});
