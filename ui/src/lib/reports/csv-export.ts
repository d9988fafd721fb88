import { localDateText } from './period';

export type CsvReport = 'sales' | 'products';

const FILE_PREFIX: Record<CsvReport, string> = { sales: 'ventas', products: 'productos-vendidos' };

/** Spreadsheets read the file as UTF-8 only with the mark in front; the back end leaves it out. */
export const BYTE_ORDER_MARK = '\uFEFF';

/** Named after the local date on which the period starts. */
export function csvFileName(report: CsvReport, fromMs: number): string {
	return `${FILE_PREFIX[report]}-${localDateText(fromMs)}.csv`;
}
