import type { PurchaseDto, PurchaseLineDto, SupplierDto } from '$lib/api/types';
import { formatDateTime, formatMoney, formatQuantity } from '$lib/format/format';
import { countText } from '$lib/format/text';

/** "12 jun 2025, 9:30 a. m. · Distribuidora Sol · F-1001", leaving out what the purchase lacks. */
export function purchaseHeadline(purchase: PurchaseDto): string {
	return [formatDateTime(purchase.createdAt), purchase.supplierName, purchase.reference]
		.filter((part): part is string => !!part)
		.join(' · ');
}

/** "2 und × $ 3.100". */
export function purchaseLineText(line: PurchaseLineDto): string {
	return `${formatQuantity(line.quantityMilli)} ${line.unit} × ${formatMoney(line.unitCost)}`;
}

/** "300 111 2222 · 900123", "Sin datos de contacto · Inactivo". */
export function supplierContact(supplier: SupplierDto): string {
	const contact = [supplier.phone, supplier.taxId].filter((part): part is string => !!part).join(' · ');
	return (contact || 'Sin datos de contacto') + (supplier.active ? '' : ' · Inactivo');
}

/** The notice after a purchase is recorded, with the number of its lines. */
export function purchaseRecordedText(lineCount: number): string {
	return `Compra registrada: ${countText(lineCount, 'producto sumado', 'productos sumados')} al inventario.`;
}
