import { describe, expect, it } from 'vitest';
import {
	moneyDisplay,
	normalizeQuantityInput,
	parseMoneyInput,
	parseQuantityDisplay,
	typeMoney,
	quantityCaret,
	typeQuantity,
	type QuantityTyping
} from './field-input';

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

	// "|" marks the caret: in the field's text after the input event, then where the rewritten field puts it.
	it.each([
		{ name: 'a digit typed in the middle regroups', typed: '1.2|500', shown: '12|.500' },
		{ name: 'a digit typed before a point', typed: '12|.500', shown: '12|.500' },
		{ name: 'a new group forms', typed: '1234|.500', shown: '1.234|.500' },
		{ name: 'a digit typed at the end', typed: '12.5000|', shown: '125.000|' },
		{ name: 'a digit erased in the middle', typed: '1.|00.000', shown: '1|00.000' },
		{ name: 'a point erased keeps the amount', typed: '12|500', shown: '12|.500' },
		{ name: 'a leading zero is dropped', typed: '0|1.500', shown: '|1.500' },
		{ name: 'zeros left at the front by an erased digit', typed: '|.005', shown: '|5' },
		{ name: 'the field emptied', typed: '|', shown: '|' },
		{ name: 'a tenth digit typed in the middle', typed: '123.40|56.789', shown: '123.40|5.678' },
		{ name: 'a letter typed in the middle', typed: '1.2a|00', shown: '1.2|00' }
	])('$name: "$typed" shows "$shown"', ({ typed, shown }) => {
		const typing = typeMoney(typed.replace('|', ''), typed.indexOf('|'));
		expect(`${typing.display.slice(0, typing.caret)}|${typing.display.slice(typing.caret)}`).toBe(shown);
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

describe('quantity field typed key by key', () => {
	const empty: QuantityTyping = { display: '', commaDropped: false };

	/** Each key lands at the end of what the field shows, as a person typing in an empty field. */
	function typeKeys(keys: string, fraction: boolean, start = empty): QuantityTyping {
		let typing = start;
		for (const key of keys) typing = typeQuantity(typing, typing.display + key, fraction);
		return typing;
	}

	it.each([
		{ keys: '0,5', fraction: false, shown: '0', value: 0 },
		{ keys: '2,5', fraction: false, shown: '2', value: 2000 },
		{ keys: '3,75', fraction: false, shown: '3', value: 3000 },
		{ keys: '3.75', fraction: false, shown: '3', value: 3000 },
		{ keys: ',5', fraction: false, shown: '', value: 0 },
		{ keys: '12', fraction: false, shown: '12', value: 12000 },
		{ keys: '2,5', fraction: true, shown: '2,5', value: 2500 },
		{ keys: '0,2555', fraction: true, shown: '0,255', value: 255 }
	])('"$keys" (fraction $fraction) shows "$shown"', ({ keys, fraction, shown, value }) => {
		const typing = typeKeys(keys, fraction);
		expect(typing.display).toBe(shown);
		expect(parseQuantityDisplay(typing.display)).toBe(value);
	});

	it('keeps dropping digits typed after a pasted comma in a whole-unit field', () => {
		const pasted = typeQuantity(empty, '3,75', false);
		expect(pasted.display).toBe('3');
		expect(typeKeys('9', false, pasted).display).toBe('3');
	});

	it('takes digits again once the text is edited anywhere but past the dropped comma', () => {
		const afterComma = typeKeys('3,', false);
		const erased = typeQuantity(afterComma, '', false);
		expect(typeKeys('5', false, erased).display).toBe('5');
		const replaced = typeQuantity(afterComma, '7', false);
		expect(typeKeys('1', false, replaced).display).toBe('71');
	});
});

describe('quantity field caret', () => {
	// "|" marks the caret: in the field's text after the input event, then where the rewritten field puts it.
	it.each([
		{ name: 'a letter typed in the middle', typed: '1x|,5', fraction: true, shown: '1|,5' },
		{ name: 'a fourth decimal typed in the middle', typed: '1,7|255', fraction: true, shown: '1,7|25' },
		{ name: 'a point typed before the comma', typed: '1.|2,5', fraction: true, shown: '1,|25' },
		{ name: 'a tenth whole digit typed at the front', typed: '9|123456789', fraction: false, shown: '9|12345678' },
		{ name: 'a comma typed into a whole-unit field', typed: '1,|25', fraction: false, shown: '1|' }
	])('$name: "$typed" shows "$shown"', ({ typed, fraction, shown }) => {
		const text = typed.replace('|', '');
		const display = typeQuantity({ display: '', commaDropped: false }, text, fraction).display;
		const caret = quantityCaret(text, typed.indexOf('|'), fraction, display);
		expect(`${display.slice(0, caret)}|${display.slice(caret)}`).toBe(shown);
	});
});
