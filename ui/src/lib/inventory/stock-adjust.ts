import type { AdjustDto, QuantityMilli, StockMovementDto, StockMovementKind } from '$lib/api/types';
import { formatDateTime, formatQuantity } from '$lib/format/format';

export type AdjustType = 'count' | 'in' | 'out';

export const quantityLabels: Record<AdjustType, string> = {
	count: 'Cantidad contada',
	in: 'Cantidad que entra',
	out: 'Cantidad que sale'
};

/**
 * What `inventory_adjust` receives: a count is the quantity found on the shelf; what comes in or
 * goes out is a change of the stock, negative when it goes out.
 */
export function adjustArgs(productId: string, type: AdjustType, quantityMilli: QuantityMilli, reason: string): AdjustDto {
	if (type === 'count') return { productId, mode: 'count', quantityMilli, reason };
	return { productId, mode: 'delta', quantityMilli: type === 'out' ? -quantityMilli : quantityMilli, reason };
}

/** A count of 0 is a real count; a change of nothing is not. */
export function canRegister(type: AdjustType, quantityMilli: QuantityMilli, reason: string): boolean {
	return reason.trim() !== '' && (type === 'count' || quantityMilli > 0);
}

export const movementKindLabels: Record<StockMovementKind, string> = {
	sale: 'Venta',
	sale_void: 'Venta anulada',
	purchase: 'Compra',
	adjustment: 'Ajuste'
};

/** "12 jun 2025, 9:30 a. m. · usuario 3 · Conteo". */
export function movementDetail(movement: StockMovementDto): string {
	const user = movement.userId === null ? '' : ` · usuario ${movement.userId}`;
	const reason = movement.reason ? ` · ${movement.reason}` : '';
	return `${formatDateTime(movement.createdAt)}${user}${reason}`;
}

/** "+2" for stock that came in, "−0,5" (a true minus sign) for stock that went out. */
export function movementQuantityText(quantityMilli: QuantityMilli): string {
	return quantityMilli > 0 ? `+${formatQuantity(quantityMilli)}` : `−${formatQuantity(-quantityMilli)}`;
}

/** The header's warning: "1 producto por reponer.", "3 productos por reponer.". */
export function lowStockText(count: number): string {
	return `${count === 1 ? '1 producto' : `${count} productos`} por reponer.`;
}
