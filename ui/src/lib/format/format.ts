import type { EpochMillis, Money, QuantityMilli } from '$lib/api/types';

const money = new Intl.NumberFormat('es-CO', {
	style: 'currency',
	currency: 'COP',
	minimumFractionDigits: 0,
	maximumFractionDigits: 0
});
const dateTime = new Intl.DateTimeFormat('es-CO', { dateStyle: 'medium', timeStyle: 'short' });
const time = new Intl.DateTimeFormat('es-CO', { timeStyle: 'short' });

export function formatMoney(amount: Money): string {
	return money.format(amount);
}

/** Thousandths as a decimal with "," and no trailing zeros: 1500 → "1,5", -250 → "-0,25". */
export function formatQuantity(quantity: QuantityMilli): string {
	const sign = quantity < 0 ? '-' : '';
	const absolute = Math.abs(quantity);
	const whole = Math.floor(absolute / 1000);
	const rest = String(absolute % 1000)
		.padStart(3, '0')
		.replace(/0+$/, '');
	return rest ? `${sign}${whole},${rest}` : `${sign}${whole}`;
}

export function formatDateTime(at: EpochMillis): string {
	return dateTime.format(at);
}

export function formatTime(at: EpochMillis): string {
	return time.format(at);
}
