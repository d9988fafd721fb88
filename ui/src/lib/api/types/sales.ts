import type { BasisPoints, EpochMillis, Money, PaymentMethod, QuantityMilli, Unit } from './common';

export type DiscountDto = { kind: 'percent'; value: BasisPoints } | { kind: 'amount'; value: Money };

export interface RequestLineDto {
	productId: string;
	quantityMilli: QuantityMilli;
	discount: DiscountDto | null;
}

export interface PaymentDto {
	method: PaymentMethod;
	/** For cash, what the customer handed over; the change follows from it. */
	amount: Money;
	reference: string | null;
}

export interface SaleRequestDto {
	lines: RequestLineDto[];
	payments: PaymentDto[];
	customerId: string | null;
}

export interface SaleLineDto {
	lineNo: number;
	productId: string;
	sku: string | null;
	name: string;
	unit: Unit;
	quantityMilli: QuantityMilli;
	unitPrice: Money;
	gross: Money;
	discount: Money;
	total: Money;
	taxRateBp: BasisPoints;
	taxBase: Money;
	taxAmount: Money;
}

export interface SaleQuoteDto {
	lines: SaleLineDto[];
	gross: Money;
	discountTotal: Money;
	taxTotal: Money;
	total: Money;
}

export interface SalePaymentDto {
	method: PaymentMethod;
	amount: Money;
	tendered: Money;
	change: Money;
	reference: string | null;
}

export interface SaleVoidDto {
	reason: string;
	userId: number;
	createdAt: EpochMillis;
	cashRefund: Money;
}

export interface SaleDetailDto {
	id: string;
	receiptNo: string;
	createdAt: EpochMillis;
	userId: number;
	customerId: string | null;
	lines: SaleLineDto[];
	gross: Money;
	discountTotal: Money;
	taxTotal: Money;
	total: Money;
	tendered: Money;
	change: Money;
	payments: SalePaymentDto[];
	voided: SaleVoidDto | null;
}

export interface SaleSummaryDto {
	id: string;
	receiptNo: string;
	createdAt: EpochMillis;
	userId: number;
	total: Money;
	lineCount: number;
	voided: boolean;
}
