import type { CustomerDto, Money } from '$lib/api/types';
import { trimmedOrNull } from '$lib/format/text';

/** The customer form as typed: texts, and the limit in pesos where 0 means no limit. */
export interface CustomerFields {
	name: string;
	document: string;
	phone: string;
	notes: string;
	creditLimit: Money;
}

export function emptyCustomerFields(): CustomerFields {
	return { name: '', document: '', phone: '', notes: '', creditLimit: 0 };
}

export function fieldsOf(customer: CustomerDto): CustomerFields {
	return {
		name: customer.name,
		document: customer.document ?? '',
		phone: customer.phone ?? '',
		notes: customer.notes ?? '',
		creditLimit: customer.creditLimit ?? 0
	};
}

/**
 * The record `customer_save` receives. The limit goes even when its field was hidden, so a
 * cashier's edit keeps the limit the customer already has.
 */
export function customerRecord(existing: CustomerDto | null, fields: CustomerFields): CustomerDto {
	return {
		id: existing?.id ?? '',
		name: fields.name,
		document: trimmedOrNull(fields.document),
		phone: trimmedOrNull(fields.phone),
		notes: trimmedOrNull(fields.notes),
		creditLimit: fields.creditLimit > 0 ? fields.creditLimit : null,
		active: existing?.active ?? true
	};
}
