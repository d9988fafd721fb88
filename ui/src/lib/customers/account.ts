import type { CreditEntryDto, CreditEntryKind, CustomerDto, CustomerListItemDto, Money } from '$lib/api/types';
import { formatMoney } from '$lib/format/format';

const kindLabels: Record<CreditEntryKind, string> = { charge: 'Fiado', payment: 'Abono', void: 'Anulación' };
const methodWords: Record<string, string> = { cash: 'efectivo', transfer: 'transferencia', card: 'tarjeta' };

/** "Abono (efectivo)", "Fiado F001-000012", "Anulación F001-000012". */
export function entryText(entry: CreditEntryDto): string {
	if (entry.kind === 'payment') {
		return entry.method ? `Abono (${methodWords[entry.method] ?? entry.method})` : 'Abono';
	}
	const label = kindLabels[entry.kind] ?? entry.kind;
	return entry.receiptNo ? `${label} ${entry.receiptNo}` : label;
}

/** A charge adds to the debt; payments and voids take from it. */
export function entryAmountText(amount: Money): string {
	return amount > 0 ? `+${formatMoney(amount)}` : `−${formatMoney(-amount)}`;
}

/** "1020304 · 300 111 2222 · Cupo $ 50.000 · Inactivo". */
export function contactLine(customer: CustomerDto): string {
	const contact = [customer.document, customer.phone].filter((part): part is string => !!part).join(' · ');
	const limit = customer.creditLimit === null ? 'Sin tope de fiado' : `Cupo ${formatMoney(customer.creditLimit)}`;
	const inactive = customer.active ? '' : ' · Inactivo';
	return `${contact || 'Sin datos de contacto'} · ${limit}${inactive}`;
}

/** What the listed customers owe; money in a customer's favour does not lower it. */
export function totalOwed(customers: CustomerListItemDto[]): Money {
	return customers.reduce((sum, customer) => sum + Math.max(0, customer.balance), 0);
}
