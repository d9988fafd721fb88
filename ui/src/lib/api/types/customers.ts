import type { EpochMillis, Money } from './common';

export interface CustomerDto {
	/** Empty for a customer not stored yet. */
	id: string;
	name: string;
	document: string | null;
	phone: string | null;
	/** Null means no limit. */
	creditLimit: Money | null;
	notes: string | null;
	active: boolean;
}

export interface CustomerListItemDto extends CustomerDto {
	/** Above 0 the customer owes; below 0 the customer has money in favour. */
	balance: Money;
}

export interface CustomerQueryDto {
	text: string;
	onlyDebtors: boolean;
	includeInactive: boolean;
}

export type CreditEntryKind = 'charge' | 'payment' | 'void';

export interface CreditEntryDto {
	id: string;
	kind: CreditEntryKind;
	amount: Money;
	receiptNo: string | null;
	/** Only payments carry one. */
	method: AccountPaymentMethod | null;
	reference: string | null;
	userId: number;
	createdAt: EpochMillis;
}

export interface CustomerAccountDto {
	customer: CustomerDto;
	balance: Money;
	entries: CreditEntryDto[];
}

/** Methods a payment on account may use; store credit is refused. */
export type AccountPaymentMethod = 'cash' | 'transfer' | 'card';
