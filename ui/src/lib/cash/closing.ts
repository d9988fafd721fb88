import type { CashMovementKind, Money } from '$lib/api/types';
import { formatMoney } from '$lib/format/format';

/** Whether the counted drawer matched what the shift says it should hold. */
export function closingVerdict(difference: Money): string {
	if (difference === 0) return 'La caja cuadra.';
	if (difference > 0) return `Sobran ${formatMoney(difference)}.`;
	return `Faltan ${formatMoney(-difference)}.`;
}

export const movementKindLabels: Record<CashMovementKind, string> = {
	in: 'Ingreso',
	out: 'Egreso',
	void_refund: 'Devolución por anulación'
};
