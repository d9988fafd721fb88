import type { Invoke } from '../bridge';
import type { ManualCashMovementKind, Money } from '../types';

export function cashAdapter(invoke: Invoke) {
	return {
		status: () => invoke('cash_status', {}),
		open: (openingFloat: Money) => invoke('cash_open', { openingFloat }),
		addMovement: (kind: ManualCashMovementKind, amount: Money, reason: string) =>
			invoke('cash_add_movement', { kind, amount, reason }),
		close: (counted: Money, notes: string | null) => invoke('cash_close', { counted, notes }),
		reportPreview: (sessionId: string) => invoke('cash_report_preview', { sessionId }),
		reportPrint: (sessionId: string) => invoke('cash_report_print', { sessionId }),
		reportPdf: (sessionId: string) => invoke('cash_report_pdf', { sessionId })
	};
}

export type CashPort = ReturnType<typeof cashAdapter>;
