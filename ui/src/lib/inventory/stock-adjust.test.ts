import { describe, expect, it } from 'vitest';
import type { StockMovementDto } from '$lib/api/types';
import { formatDateTime } from '$lib/format/format';
import { adjustArgs, canRegister, lowStockText, movementDetail, movementQuantityText } from './stock-adjust';

describe('stock adjustment', () => {
	it.each([
		{ type: 'count', typed: 5000, mode: 'count', sent: 5000 },
		{ type: 'count', typed: 0, mode: 'count', sent: 0 },
		{ type: 'in', typed: 1500, mode: 'delta', sent: 1500 },
		{ type: 'out', typed: 2000, mode: 'delta', sent: -2000 }
	] as const)('"$type" with $typed sends $mode $sent', ({ type, typed, mode, sent }) => {
		expect(adjustArgs('p1', type, typed, ' Conteo ')).toEqual({ productId: 'p1', mode, quantityMilli: sent, reason: ' Conteo ' });
	});

	it.each([
		{ name: 'a count of zero', type: 'count', quantity: 0, reason: 'Conteo', allowed: true },
		{ name: 'nothing coming in', type: 'in', quantity: 0, reason: 'Llegó', allowed: false },
		{ name: 'a blank reason', type: 'out', quantity: 1000, reason: '  ', allowed: false },
		{ name: 'a unit going out with its reason', type: 'out', quantity: 1000, reason: 'Daño', allowed: true }
	] as const)('$name: registering allowed is $allowed', ({ type, quantity, reason, allowed }) => {
		expect(canRegister(type, quantity, reason)).toBe(allowed);
	});
});

describe('movement lines', () => {
	const at = Date.UTC(2025, 5, 12, 14, 30);
	const movement = (fields: Partial<StockMovementDto>): StockMovementDto => ({
		id: 'm',
		kind: 'adjustment',
		quantityMilli: 1000,
		reason: null,
		userId: null,
		createdAt: at,
		...fields
	});

	it.each([
		{ name: 'without a user or reason', fields: {}, detail: formatDateTime(at) },
		{ name: 'with both', fields: { userId: 3, reason: 'Conteo' }, detail: `${formatDateTime(at)} · usuario 3 · Conteo` },
		{ name: 'with only a reason', fields: { reason: 'Merma' }, detail: `${formatDateTime(at)} · Merma` }
	])('a movement $name reads "$detail"', ({ fields, detail }) => {
		expect(movementDetail(movement(fields))).toBe(detail);
	});

	it.each([
		{ quantity: 2000, text: '+2' },
		{ quantity: -500, text: '−0,5' },
		{ quantity: -12_250, text: '−12,25' }
	])('$quantity thousandths read "$text"', ({ quantity, text }) => {
		expect(movementQuantityText(quantity)).toBe(text);
	});

	it('counts what must be restocked', () => {
		expect([lowStockText(1), lowStockText(5)]).toEqual(['1 producto por reponer.', '5 productos por reponer.']);
	});
});
