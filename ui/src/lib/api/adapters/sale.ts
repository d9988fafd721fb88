import type { Invoke } from '../bridge';
import type { RequestLineDto, SaleRequestDto } from '../types';

/** Sales and their receipts. */
export function saleAdapter(invoke: Invoke) {
	return {
		quote: (lines: RequestLineDto[]) => invoke('sale_quote', { lines }),
		complete: (request: SaleRequestDto) => invoke('sale_complete', { request }),
		get: (id: string) => invoke('sale_get', { id }),
		listCurrent: () => invoke('sale_list_current', {}),
		history: () => invoke('sale_history', {}),
		void: (saleId: string, reason: string) => invoke('sale_void', { saleId, reason }),
		receiptPreview: (saleId: string, copy: boolean) => invoke('receipt_preview', { saleId, copy }),
		receiptPrint: (saleId: string, copy: boolean) => invoke('receipt_print', { saleId, copy }),
		receiptPdf: (saleId: string, copy: boolean) => invoke('receipt_pdf', { saleId, copy }),
		printers: () => invoke('receipt_printers', {})
	};
}

export type SalePort = ReturnType<typeof saleAdapter>;
