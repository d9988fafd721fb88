import type { EpochMillis, Money, QuantityMilli, Unit } from './common';

export interface StockLevelDto {
	productId: string;
	name: string;
	sku: string | null;
	unit: Unit;
	stockMilli: QuantityMilli;
	minStockMilli: QuantityMilli;
	low: boolean;
	out: boolean;
}

export interface StockQueryDto {
	text?: string;
	onlyLow?: boolean;
	limit?: number;
	offset?: number;
}

export interface StockPageDto {
	items: StockLevelDto[];
	total: number;
}

export type StockMovementKind = 'sale' | 'sale_void' | 'purchase' | 'adjustment';

export interface StockMovementDto {
	id: string;
	kind: StockMovementKind;
	quantityMilli: QuantityMilli;
	reason: string | null;
	userId: number | null;
	createdAt: EpochMillis;
}

export type AdjustMode = 'count' | 'delta';

export interface AdjustDto {
	productId: string;
	mode: AdjustMode;
	quantityMilli: QuantityMilli;
	reason: string;
}

export interface SupplierDto {
	/** Empty for a supplier not stored yet. */
	id: string;
	name: string;
	phone: string | null;
	taxId: string | null;
	notes: string | null;
	active: boolean;
}

export interface PurchaseLineRequestDto {
	productId: string;
	quantityMilli: QuantityMilli;
	unitCost: Money;
}

export interface PurchaseRequestDto {
	supplierId: string | null;
	reference: string | null;
	notes: string | null;
	lines: PurchaseLineRequestDto[];
}

export interface PurchaseLineDto {
	lineNo: number;
	productId: string;
	name: string;
	unit: Unit;
	quantityMilli: QuantityMilli;
	unitCost: Money;
	total: Money;
}

export interface PurchaseDto {
	id: string;
	supplierId: string | null;
	supplierName: string | null;
	reference: string | null;
	notes: string | null;
	userId: number;
	createdAt: EpochMillis;
	lines: PurchaseLineDto[];
	total: Money;
}

export interface PurchaseSummaryDto {
	id: string;
	supplierName: string | null;
	reference: string | null;
	createdAt: EpochMillis;
	total: Money;
	lineCount: number;
}
