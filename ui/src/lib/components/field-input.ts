/** What the money and quantity fields do with each keystroke, kept apart from the markup. */

const MAX_MONEY_DIGITS = 9;
const MAX_WHOLE_DIGITS = 9;
const MAX_DECIMALS = 3;

const grouping = new Intl.NumberFormat('es-CO', { maximumFractionDigits: 0 });

export function moneyDisplay(value: number): string {
	return value > 0 ? grouping.format(value) : '';
}

/** Keeps the first nine digits of whatever was typed or pasted: "$ 1.234 " → 1234. */
export function parseMoneyInput(text: string): number {
	const digits = text.replace(/\D/g, '').slice(0, MAX_MONEY_DIGITS);
	return digits === '' ? 0 : Number(digits);
}

/**
 * Cleans a typed quantity into the display text: "." counts as the decimal comma, later commas
 * are dropped with their digits joining the decimals, and without fractions nothing after the
 * comma survives.
 */
export function normalizeQuantityInput(text: string, fraction: boolean): string {
	const cleaned = text.replace('.', ',').replace(/[^\d,]/g, '');
	const [wholePart = '', ...decimalParts] = cleaned.split(',');
	const whole = wholePart.slice(0, MAX_WHOLE_DIGITS);
	if (!fraction || decimalParts.length === 0) return whole;
	return `${whole},${decimalParts.join('').slice(0, MAX_DECIMALS)}`;
}

/** Thousandths from the display text: "1,5" → 1500, ",5" → 500, "2," → 2000. */
export function parseQuantityDisplay(display: string): number {
	const [whole = '', decimals = ''] = display.split(',');
	return (whole === '' ? 0 : Number(whole)) * 1000 + (decimals === '' ? 0 : Number(decimals.padEnd(3, '0')));
}
