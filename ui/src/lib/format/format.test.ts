import { describe, expect, it } from 'vitest';
import { formatMoney, formatQuantity } from './format';

describe('formatQuantity', () => {
	it.each([
		[0, '0'],
		[999, '0,999'],
		[1000, '1'],
		[1001, '1,001'],
		[1050, '1,05'],
		[1500, '1,5'],
		[2000, '2'],
		[-250, '-0,25'],
		[1234567000, '1234567']
	])('%i → %s', (quantity, text) => {
		expect(formatQuantity(quantity)).toBe(text);
	});
});

describe('formatMoney', () => {
	it('groups thousands with "." and shows no decimals', () => {
		const text = formatMoney(1234567).replace(/\s/g, ' ');
		expect(text).toMatch(/^\$ ?1\.234\.567$/);
	});
});
