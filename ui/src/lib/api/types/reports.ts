import type { CashSessionDto } from './cash';
import type { EpochMillis, Money, PaymentMethod, QuantityMilli } from './common';

/** A period [fromMs, toMs). */
export interface ReportRange {
	fromMs: EpochMillis;
	toMs: EpochMillis;
}

export interface ReportTotalsDto {
	salesCount: number;
	gross: Money;
	discount: Money;
	tax: Money;
	total: Money;
	cost: Money;
	profit: Money;
	voidedCount: number;
	voidedTotal: Money;
}

export interface DaySalesDto {
	/** Local date as year-month-day. */
	day: string;
	salesCount: number;
	total: Money;
	profit: Money;
}

export interface ProductSalesDto {
	productId: string;
	name: string;
	quantityMilli: QuantityMilli;
	total: Money;
	profit: Money;
}

export interface CashierSalesDto {
	userId: number;
	name: string;
	salesCount: number;
	total: Money;
}

export interface MethodSalesDto {
	method: PaymentMethod;
	amount: Money;
}

export interface SalesReportDto {
	totals: ReportTotalsDto;
	byDay: DaySalesDto[];
	byProduct: ProductSalesDto[];
	byCashier: CashierSalesDto[];
	byMethod: MethodSalesDto[];
}

export interface CashSessionReportItemDto {
	session: CashSessionDto;
	openedByName: string;
	totalSales: Money;
	salesCount: number;
	/** Null while the session is open. */
	differenceText: string | null;
}
