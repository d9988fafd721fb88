import type { EpochMillis, Money } from './common';

export interface CashClosingDto {
	closedBy: number;
	closedAt: EpochMillis;
	expected: Money;
	counted: Money;
	difference: Money;
	notes: string | null;
}

export interface CashSessionDto {
	id: string;
	openedBy: number;
	openedAt: EpochMillis;
	openingFloat: Money;
	closing: CashClosingDto | null;
}

export interface CashSummaryDto {
	openingFloat: Money;
	salesCount: number;
	cashSales: Money;
	transferSales: Money;
	cardSales: Money;
	creditSales: Money;
	cashIn: Money;
	cashOut: Money;
	creditCollectedCash: Money;
	creditCollectedOther: Money;
	voidRefunds: Money;
	totalSales: Money;
	expectedCash: Money;
}

export type CashMovementKind = 'in' | 'out' | 'void_refund';

export interface CashMovementDto {
	id: string;
	kind: CashMovementKind;
	amount: Money;
	reason: string;
	userId: number;
	createdAt: EpochMillis;
}

export interface CashStatusDto {
	session: CashSessionDto;
	summary: CashSummaryDto;
	movements: CashMovementDto[];
}

/** Movements a person may record; refunds of voids are the system's own. */
export type ManualCashMovementKind = 'in' | 'out';
