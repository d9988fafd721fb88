import type { Paper } from './business';

export interface DocumentRowDto {
	text: string;
	bold: boolean;
}

export interface DocumentPreviewDto {
	paper: Paper;
	columns: number;
	rows: DocumentRowDto[];
}

export interface PdfFileDto {
	fileName: string;
	/** The whole file, one number 0 to 255 per byte. */
	bytes: number[];
}
