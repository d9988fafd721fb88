import type { DiscountDto } from '$lib/api/types';
import { formatMoney } from '$lib/format/format';

export type DiscountKind = DiscountDto['kind'];

/**
 * Reads what the cashier typed in the discount editor: "10,5" and "10.5" are the same, anything
 * that is not a digit or the decimal point is ignored, and nothing positive means no discount.
 */
export function parseDiscount(kind: DiscountKind, text: string): DiscountDto | null {
	const cleaned = text.replace(',', '.').replace(/[^\d.]/g, '');
	const number = Number.parseFloat(cleaned);
	if (!Number.isFinite(number) || number <= 0) return null;
	return kind === 'percent' ? { kind, value: Math.round(number * 100) } : { kind, value: Math.round(number) };
}

/** Basis points as the percent people say: 1050 → "10,5". */
function percentText(basisPoints: number): string {
	return String(basisPoints / 100).replace('.', ',');
}

/** The text the editor starts with for a line's current discount. */
export function discountEditText(discount: DiscountDto | null): string {
	if (!discount) return '';
	return discount.kind === 'percent' ? percentText(discount.value) : String(discount.value);
}

/** The badge of a discounted cart line: "−10,5 %" or "−$ 500". */
export function discountBadge(discount: DiscountDto): string {
	return discount.kind === 'percent' ? `−${percentText(discount.value)} %` : `−${formatMoney(discount.value)}`;
}
