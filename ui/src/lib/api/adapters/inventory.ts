import type { Invoke } from '../bridge';
import type { AdjustDto, PurchaseRequestDto, StockQueryDto, SupplierDto } from '../types';

/** Stock levels and adjustments, suppliers and purchases. */
export function inventoryAdapter(invoke: Invoke) {
	return {
		levels: (query: StockQueryDto) => invoke('inventory_levels', { query }),
		lowCount: () => invoke('inventory_low_count', {}),
		movements: (productId: string) => invoke('inventory_movements', { productId }),
		adjust: (args: AdjustDto) => invoke('inventory_adjust', { args }),
		suppliers: (includeInactive: boolean) => invoke('supplier_list', { includeInactive }),
		saveSupplier: (supplier: SupplierDto) => invoke('supplier_save', { supplier }),
		setSupplierActive: (id: string, active: boolean) => invoke('supplier_set_active', { id, active }),
		recordPurchase: (request: PurchaseRequestDto) => invoke('purchase_record', { request }),
		purchases: () => invoke('purchase_list', {}),
		purchase: (id: string) => invoke('purchase_get', { id })
	};
}

export type InventoryPort = ReturnType<typeof inventoryAdapter>;
