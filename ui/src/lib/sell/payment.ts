import type { Money, PaymentDto } from '$lib/api/types';

/** What the payment dialog has been told, per method, in pesos. */
export interface PaymentAmounts {
	cash: Money;
	transfer: Money;
	card: Money;
	credit: Money;
}

export const NO_AMOUNTS: PaymentAmounts = { cash: 0, transfer: 0, card: 0, credit: 0 };

export interface PaymentFigures {
	/** What cash still has to cover once the other methods are counted. */
	remaining: Money;
	change: Money;
	payable: boolean;
}

/**
 * The other methods are taken at their word and cash covers the rest: cash is refused once the
 * others already cover the total, and the back end refuses the same shapes.
 */
export function paymentFigures(total: Money, amounts: PaymentAmounts): PaymentFigures {
	const nonCash = amounts.transfer + amounts.card + amounts.credit;
	const remaining = Math.max(0, total - nonCash);
	const change = remaining > 0 && amounts.cash > remaining ? amounts.cash - remaining : 0;
	const cashFits = remaining === 0 ? amounts.cash === 0 : amounts.cash >= remaining;
	return { remaining, change, payable: nonCash <= total && cashFits };
}

export type PaymentStatus =
	| { kind: 'change'; amount: Money }
	| { kind: 'missing'; amount: Money }
	| { kind: 'ready' };

export function paymentStatus(figures: PaymentFigures, cash: Money): PaymentStatus {
	if (figures.change > 0) return { kind: 'change', amount: figures.change };
	if (figures.remaining > cash && figures.remaining > 0) return { kind: 'missing', amount: figures.remaining - cash };
	return { kind: 'ready' };
}

const referenceOrNull = (text: string) => text.trim() || null;

/** In the order the receipt lists them; cash goes as handed over, so the back end works out the change. */
export function buildPayments(amounts: PaymentAmounts, transferReference: string, cardReference: string): PaymentDto[] {
	const payments: PaymentDto[] = [];
	if (amounts.transfer > 0)
		payments.push({ method: 'transfer', amount: amounts.transfer, reference: referenceOrNull(transferReference) });
	if (amounts.card > 0) payments.push({ method: 'card', amount: amounts.card, reference: referenceOrNull(cardReference) });
	if (amounts.credit > 0) payments.push({ method: 'credit', amount: amounts.credit, reference: null });
	if (amounts.cash > 0) payments.push({ method: 'cash', amount: amounts.cash, reference: null });
	return payments;
}

export const BILLS: Money[] = [5000, 10000, 20000, 50000, 100000];
