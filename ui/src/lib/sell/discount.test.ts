import { describe, expect, it } from 'vitest';
import { discountEditText, parseDiscount } from './discount';

describe('parseDiscount', () => {
	it.each([
		{ kind: 'percent' as const, text: '10,5', expected: { kind: 'percent', value: 1050 } },
		{ kind: 'percent' as const, text: '10.5 %', expected: { kind: 'percent', value: 1050 } },
		{ kind: 'percent' as const, text: '0,015', expected: { kind: 'percent', value: 2 } },
		{ kind: 'amount' as const, text: '$ 500', expected: { kind: 'amount', value: 500 } },
		{ kind: 'amount' as const, text: '499,6', expected: { kind: 'amount', value: 500 } },
		{ kind: 'percent' as const, text: '0', expected: null },
		{ kind: 'amount' as const, text: '', expected: null },
		{ kind: 'amount' as const, text: 'abc', expected: null }
	])('$kind "$text"', ({ kind, text, expected }) => {
		expect(parseDiscount(kind, text)).toEqual(expected);
	});

	it('an open editor shows the current discount the way it was typed', () => {
		expect(discountEditText({ kind: 'percent', value: 1050 })).toBe('10,5');
		expect(discountEditText({ kind: 'amount', value: 500 })).toBe('500');
		expect(discountEditText(null)).toBe('');
	});
});
