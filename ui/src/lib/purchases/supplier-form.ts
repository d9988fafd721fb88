import type { SupplierDto } from '$lib/api/types';
import { trimmedOrNull } from '$lib/format/text';

/** The supplier form as typed; absent details are empty texts. */
export interface SupplierFields {
	name: string;
	phone: string;
	taxId: string;
	notes: string;
}

export function supplierFieldsOf(supplier: SupplierDto | null): SupplierFields {
	return {
		name: supplier?.name ?? '',
		phone: supplier?.phone ?? '',
		taxId: supplier?.taxId ?? '',
		notes: supplier?.notes ?? ''
	};
}

/** What `supplier_save` receives: the name as typed, the details trimmed or null. */
export function supplierToSave(existing: SupplierDto | null, fields: SupplierFields): SupplierDto {
	return {
		id: existing?.id ?? '',
		name: fields.name,
		phone: trimmedOrNull(fields.phone),
		taxId: trimmedOrNull(fields.taxId),
		notes: trimmedOrNull(fields.notes),
		active: existing?.active ?? true
	};
}
