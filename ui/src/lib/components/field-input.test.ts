import { describe, expect, it } from 'vitest';
import { moneyDisplay, normalizeQuantityInput, parseMoneyInput, parseQuantityDisplay } from './field-input';

describe('money field input', () => {
	it.each([
		{ typed: '12a34', value: 1234, shown: '1.234' },
		{ typed: '$ 1.234.567 ', value: 1234567, shown: '1.234.567' },
		{ typed: '1234567890', value: 123456789, shown: '123.456.789' },
		{ typed: '', value: 0, shown: '' },
		{ typed: 'abc', value: 0, shown: '' }
	])('"$typed" stores $value', ({ typed, value, shown }) => {
		expect(parseMoneyInput(typed)).toBe(value);
		expect(moneyDisplay(parseMoneyInput(typed))).toBe(shown);
	});
});

describe('quantity field input', () => {
	it.each([
		{ typed: '0,255', fraction: true, shown: '0,255', value: 255 },
		{ typed: '0,2555', fraction: true, shown: '0,255', value: 255 },
		{ typed: '1.5', fraction: true, shown: '1,5', value: 1500 },
		{ typed: '1,2,3', fraction: true, shown: '1,23', value: 1230 },
		{ typed: '2,', fraction: true, shown: '2,', value: 2000 },
		{ typed: ',5', fraction: true, shown: ',5', value: 500 },
		{ typed: '1.5.5', fraction: true, shown: '1,55', value: 1550 },
		{ typed: 'x1y,z5', fraction: true, shown: '1,5', value: 1500 },
		{ typed: '3,75', fraction: false, shown: '3', value: 3000 },
		{ typed: '12345678901', fraction: false, shown: '123456789', value: 123456789000 }
	])('"$typed" (fraction $fraction) shows "$shown"', ({ typed, fraction, shown, value }) => {
		const display = normalizeQuantityInput(typed, fraction);
		expect(display).toBe(shown);
		expect(parseQuantityDisplay(display)).toBe(value);
	});
});
