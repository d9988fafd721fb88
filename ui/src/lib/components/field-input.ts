/** What the money and quantity fields do with each keystroke, kept apart from the markup. */

const MAX_MONEY_DIGITS = 9;
const MAX_WHOLE_DIGITS = 9;
const MAX_DECIMALS = 3;

const grouping = new Intl.NumberFormat('es-CO', { maximumFractionDigits: 0 });

export function moneyDisplay(value: number): string {
	return value > 0 ? grouping.format(value) : '';
}

const moneyDigits = (text: string) => text.replace(/\D/g, '').slice(0, MAX_MONEY_DIGITS);

/** Keeps the first nine digits of whatever was typed or pasted: "$ 1.234 " → 1234. */
export function parseMoneyInput(text: string): number {
	const digits = moneyDigits(text);
	return digits === '' ? 0 : Number(digits);
}

/** A money field after one input event: its amount, its display text and where its caret goes. */
export interface MoneyTyping {
	value: number;
	display: string;
	caret: number;
}

/**
 * The field after one input event with the caret at `caret` in `text`. Regrouping the thousands
 * rewrites the text, and a rewritten field puts its caret at the end: a digit typed in the middle
 * would send the next one to the end. So the caret goes back behind the same digits it stood behind,
 * less those the display drops (leading zeros, digits past the ninth).
 */
export function typeMoney(text: string, caret: number): MoneyTyping {
	const value = parseMoneyInput(text);
	const display = moneyDisplay(value);
	const dropped = moneyDigits(text).length - (value > 0 ? String(value).length : 0);
	const digitsBefore = moneyDigits(text.slice(0, caret)).length - dropped;
	return { value, display, caret: positionAfterDigits(display, digitsBefore) };
}

function positionAfterDigits(text: string, digits: number): number {
	if (digits <= 0) return 0;
	return new RegExp(`^(?:\\D*\\d){${digits}}`).exec(text)?.[0].length ?? text.length;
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

/**
 * What a quantity field holds between keystrokes: its display text and, in a whole-unit field,
 * whether a comma was typed and dropped at the end of it.
 */
export interface QuantityTyping {
	display: string;
	commaDropped: boolean;
}

/**
 * The field after one input event. A whole-unit field drops the comma, but the digits typed after it
 * still belong behind it: while the text only grows at its end past a dropped comma, the added
 * characters are dropped too, so typing "0,5" key by key ends on "0" as pasting it does. Any other
 * edit starts afresh from the text as it stands.
 */
export function typeQuantity(previous: QuantityTyping, text: string, fraction: boolean): QuantityTyping {
	if (fraction) return { display: normalizeQuantityInput(text, true), commaDropped: false };
	const appendedAfterComma =
		previous.commaDropped && text.length > previous.display.length && text.startsWith(previous.display);
	if (appendedAfterComma) return previous;
	return { display: normalizeQuantityInput(text, false), commaDropped: /[,.]/.test(text) };
}

/**
 * Where the caret goes once a quantity field shows `display` for the typed `text` with the caret at
 * `caret`. A rewritten field puts its caret at the end, so a key the field drops in the middle (a
 * letter, a second comma, a fourth decimal) would send the next one to the end: the caret goes back
 * behind what the text before it became.
 */
export function quantityCaret(text: string, caret: number, fraction: boolean, display: string): number {
	return Math.min(normalizeQuantityInput(text.slice(0, caret), fraction).length, display.length);
}

/** Thousandths from the display text: "1,5" → 1500, ",5" → 500, "2," → 2000. */
export function parseQuantityDisplay(display: string): number {
	const [whole = '', decimals = ''] = display.split(',');
	return (whole === '' ? 0 : Number(whole)) * 1000 + (decimals === '' ? 0 : Number(decimals.padEnd(3, '0')));
}
