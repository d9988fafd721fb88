import { describe, expect, it } from 'vitest';
import { buildPayments, paymentFigures, paymentStatus, type PaymentAmounts } from './payment';

const amounts = (given: Partial<PaymentAmounts>): PaymentAmounts => ({ cash: 0, transfer: 0, card: 0, credit: 0, ...given });

describe('paymentFigures', () => {
	it.each([
		{ name: 'cash with change', total: 25000, given: { cash: 50000 }, remaining: 25000, change: 25000, payable: true },
		{ name: 'transfer and cash', total: 25000, given: { transfer: 10000, cash: 20000 }, remaining: 15000, change: 5000, payable: true },
		{ name: 'cash short', total: 25000, given: { cash: 20000 }, remaining: 25000, change: 0, payable: false },
		{ name: 'card covers all, cash too', total: 25000, given: { card: 25000, cash: 5000 }, remaining: 0, change: 0, payable: false },
		{ name: 'card covers all', total: 25000, given: { card: 25000 }, remaining: 0, change: 0, payable: true },
		{ name: 'non-cash above the total', total: 25000, given: { transfer: 20000, credit: 10000 }, remaining: 0, change: 0, payable: false },
		{ name: 'nothing for a total of 0', total: 0, given: {}, remaining: 0, change: 0, payable: true }
	])('$name', ({ total, given, remaining, change, payable }) => {
		expect(paymentFigures(total, amounts(given))).toEqual({ remaining, change, payable });
	});

	it('the status line says what is missing, the change, or ready', () => {
		const short = amounts({ cash: 20000 });
		expect(paymentStatus(paymentFigures(25000, short), short.cash)).toEqual({ kind: 'missing', amount: 5000 });
		const over = amounts({ cash: 30000 });
		expect(paymentStatus(paymentFigures(25000, over), over.cash)).toEqual({ kind: 'change', amount: 5000 });
		expect(paymentStatus(paymentFigures(25000, amounts({ card: 25000 })), 0)).toEqual({ kind: 'ready' });
	});
});

describe('buildPayments', () => {
	it('sends transfer, card, credit, then the cash handed over, skipping empty methods and blank references', () => {
		expect(buildPayments(amounts({ cash: 20000, transfer: 10000, card: 0, credit: 3000 }), '  REF-9 ', '')).toEqual([
			{ method: 'transfer', amount: 10000, reference: 'REF-9' },
			{ method: 'credit', amount: 3000, reference: null },
			{ method: 'cash', amount: 20000, reference: null }
		]);
		expect(buildPayments(amounts({ card: 5000 }), '', '   ')).toEqual([{ method: 'card', amount: 5000, reference: null }]);
	});
});
