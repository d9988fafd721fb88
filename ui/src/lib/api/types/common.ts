/** Whole pesos. */
export type Money = number;
/** Thousandths of a unit of sale. */
export type QuantityMilli = number;
/** Hundredths of a percent. */
export type BasisPoints = number;
/** UTC milliseconds since 1970. */
export type EpochMillis = number;
/** Identifiers of business rows travel as text. */
export type EntityId = string;

export type Unit = 'und' | 'kg' | 'g' | 'lb' | 'l' | 'ml';
export type PaymentMethod = 'cash' | 'transfer' | 'card' | 'credit';

/** A refused command: the back end's reply, or a plain text when the shell refused it. */
export interface ErrorResponse {
	code: string;
	message: string;
}
