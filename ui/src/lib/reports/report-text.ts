import type { DaySalesDto, PaymentMethod, QuantityMilli } from '$lib/api/types';
import { formatQuantity } from '$lib/format/format';
import { countText } from '$lib/format/text';

export const methodLabels: Record<PaymentMethod, string> = {
	cash: 'Efectivo',
	transfer: 'Transferencia',
	card: 'Tarjeta',
	credit: 'Fiado'
};

/** "1 venta", "3 ventas". */
export function salesCountText(count: number): string {
	return countText(count, 'venta', 'ventas');
}

/** "1 vendido", "1,5 vendidos", "3 vendidos": only exactly one unit is singular. */
export function soldText(quantity: QuantityMilli): string {
	return `${formatQuantity(quantity)} ${quantity === 1000 ? 'vendido' : 'vendidos'}`;
}

const dayFormat = new Intl.DateTimeFormat('es-CO', { weekday: 'short', day: 'numeric', month: 'short' });

/** A day of the report ("2025-03-12") as "Mié, 12 Mar": every word with a capital first letter. */
export function dayLabel(day: string): string {
	const [year = 0, month = 1, date = 1] = day.split('-').map(Number);
	const local = new Date(2000, 0, 1);
	local.setFullYear(year, month - 1, date);
	const capital = (_: string, before: string, letter: string) => before + letter.toUpperCase();
	return dayFormat.format(local).replace(/(^|\s)(\p{Ll})/gu, capital);
}

/** Bar widths in percent of the best day; a day with sales never shrinks out of sight. */
export function barWidths(days: DaySalesDto[]): number[] {
	const largest = Math.max(1, ...days.map((day) => day.total));
	return days.map((day) => Math.max(2, (day.total / largest) * 100));
}
